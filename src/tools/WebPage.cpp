/*
 * Builds the deployment web page and the content security policy that lets its inline parts run.
 * The style and the script are string constants; html() sets them into the page and
 * contentSecurityPolicy() hashes the very same strings, so the two match without upkeep by hand.
 * In the browser the script fetches the status document, draws it and schedules its next fetch.
 * The page carries no policy of its own, so whoever serves it has to send the policy as a header
 * with it. Each text is built once, at its first use.
 */
#include "WebPage.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <vector>

namespace tavrin {

namespace {

// The selectors depend on names set elsewhere: the ids come from html(), the classes and data
// attributes from the script, and the data-state value "answers" from the word DeploymentStatus
// gives an answered platform. Every other state gets the class "down" and with it the dashed
// border. "#coordinator > div" frames the coordinator only when there is one to show, as the
// message for none is a paragraph. The line feed that opens the literal is part of the style and
// so of its hash.
const char* const kStyle = R"css(
:root { color-scheme: light dark; --good: #1a7f37; --bad: #cf222e; --line: #8884; }
body { font: 14px/1.4 system-ui, sans-serif; margin: 1rem 2rem; }
h1 { font-size: 1.4rem; margin: 0 0 .2rem; }
h2 { font-size: 1.1rem; margin: 1.5rem 0 .5rem; border-bottom: 1px solid var(--line); }
h3 { font-size: 1rem; margin: 0 0 .3rem; }
#freshness { color: #888; }
#freshness.stale { color: var(--bad); font-weight: bold; }
.grid { display: flex; flex-wrap: wrap; gap: 1rem; }
.platform, .role, #coordinator > div { border: 2px solid var(--line); border-radius: 6px; padding: .6rem .8rem; }
.platform { min-width: 22rem; }
.platform[data-state="answers"] { border-color: var(--good); }
.platform.down { border-color: var(--bad); border-style: dashed; }
.badge { display: inline-block; padding: 0 .4rem; border-radius: 4px; color: #fff; font-size: .8rem; }
.badge.up { background: var(--good); }
.badge.down { background: var(--bad); }
.problem { color: var(--bad); }
table { border-collapse: collapse; margin: .3rem 0; }
th, td { text-align: left; padding: .1rem .6rem .1rem 0; vertical-align: top; }
th { font-weight: 600; border-bottom: 1px solid var(--line); }
.held { color: var(--bad); font-weight: 600; }
.muted { color: #888; }
code { font-size: .9em; }
)css";

// render() must fill since before it builds the cards, because platformCard() reads from it. An
// entry is replaced only when the state differs, so "so since" keeps the time of the change and
// not of the latest refresh. In unseenRows() a role on P1 that registers "X@P2" looks for X on P2,
// and a bare "X" looks for X on P1; for the coordinator home is null and the whole name is
// compared. The text stops inside the quotes of fetch(", where the status path follows.
const char* const kScriptHead = R"js(
"use strict";
const REFRESH_MS = 2000;
let refreshes = 0;
// Each platform's state, with the refresh and the time it was first seen in.
const since = new Map();

// Every text a platform reports goes in as a text node, never as markup.
function el(tag, attributes, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) element.setAttribute(name, String(value));
  for (const child of children) {
    if (child === null || child === undefined) continue;
    element.append(child instanceof Node ? child : String(child));
  }
  return element;
}

function table(headings, rows) {
  if (rows.length === 0) return el("p", {class: "muted"}, "none");
  const head = el("tr", {}, ...headings.map(h => el("th", {}, h)));
  return el("table", {}, el("thead", {}, head), el("tbody", {}, ...rows));
}

function listed(names, notListed) {
  if (!names || names.length === 0) return "none";
  return names.join(", ") + (notListed ? ", and " + notListed + " more" : "");
}

function valuesText(values) {
  const pairs = Object.entries(values || {});
  return pairs.length === 0 ? "none" : pairs.map(([k, v]) => k + "=" + v).join(", ");
}

function owedText(owed) {
  const entries = Object.entries(owed || {});
  return entries.length === 0 ? "nothing" : entries.map(([k, v]) => k + " (" + v.join(", ") + ")").join("; ");
}

function lockCell(lock) {
  const holder = lock ? lock.holder : "unknown";
  let text = holder === "none" ? "free" : holder === "ask" ? "held by an ask" : holder === "owner"
      ? "held by an owner" : "unknown";
  if (holder === "owner") {
    const parts = [];
    if (lock.propagation) parts.push("propagation " + lock.propagation);
    if (lock.leaseLeftMs !== undefined) parts.push("lease left " + lock.leaseLeftMs + " ms");
    if (parts.length) text += " (" + parts.join(", ") + ")";
  }
  return el("td", {class: holder === "none" ? "lock" : "lock held", "data-holder": holder}, text);
}

function platformCard(platform) {
  const down = !platform.answers;
  const seen = since.get(platform.name);
  const card = el("article", {class: down ? "platform down" : "platform", "data-platform": platform.name,
                              "data-state": platform.state, "data-since-refresh": seen.refresh});
  const badge = down ? el("span", {class: "badge down"}, "does not answer")
                     : el("span", {class: "badge up"}, "answers");
  card.append(el("h3", {}, platform.name, " ", badge));
  if (down) {
    card.append(el("p", {class: "problem"}, platform.name + " " + platform.problem));
    card.append(el("p", {class: "muted"}, "so since " + seen.at));
    return card;
  }
  card.append(el("p", {class: "muted"}, "version " + platform.version + ", up " + platform.uptime +
                                       (platform.coordinator ? ", holds the coordinator" : "")));
  card.append(el("h4", {}, "Actors"), table(["actor", "role"], platform.actors.map(actor =>
      el("tr", {"data-actor": actor.uan}, el("td", {}, el("code", {}, actor.uan)), el("td", {}, actor.role || "-")))));
  card.append(el("h4", {}, "Roles here"), table(["role", "members"], platform.roles.map(role =>
      el("tr", {"data-role": role.uan}, el("td", {}, role.uan),
         el("td", {}, role.busy ? "busy: a propagation holds the role" : listed(role.members, role.membersNotListed))))));
  return card;
}

function representativeRows(representatives) {
  return representatives.map(r => el("tr", {"data-representative": r.uan, "data-platform": r.platform},
      el("td", {}, el("code", {}, r.uan)), el("td", {}, r.platform), el("td", {class: "state"}, valuesText(r.state)),
      lockCell(r.lock)));
}

// The registered representatives that no answering platform reports. A
// role registers "X@platform" for X on another platform and a bare X for its
// own (home); the coordinator registers UANs, which name their platform.
function unseenRows(registered, representatives, home) {
  const seen = name => {
    const at = name.lastIndexOf("@");
    if (home === null) return representatives.some(r => r.uan === name);
    const [uan, platform] = at > 0 ? [name.slice(0, at), name.slice(at + 1)] : [name, home];
    return representatives.some(r => r.uan === uan && r.platform === platform);
  };
  return (registered || []).filter(name => !seen(name)).map(name =>
      el("tr", {class: "unseen", "data-registered": name}, el("td", {}, el("code", {}, name)), el("td", {}, "-"),
         el("td", {class: "problem", colspan: 2}, "not known: its platform does not answer")));
}

function roleCard(role) {
  const card = el("article", {class: "role", "data-role": role.name});
  card.append(el("h3", {}, role.name));
  if (role.platform === null) {
    card.append(el("p", {class: "problem"}, "its platform does not answer, or it holds no such role"));
  } else if (role.busy) {
    card.append(el("p", {}, "on " + role.platform + "; busy: a propagation holds the role"));
  } else {
    card.append(el("p", {}, "on ", el("b", {}, role.platform), "; state: ", valuesText(role.state),
                   "; repairs owed: ", owedText(role.repairsOwed)));
    card.append(el("p", {class: "members"}, "members: " + listed(role.members, role.membersNotListed)));
  }
  card.append(table(["representative", "platform", "state", "lock"], representativeRows(role.representatives).concat(
      unseenRows(role.registered, role.representatives, role.platform))));
  return card;
}

function coordinatorPart(coordinator) {
  if (!coordinator) return [el("p", {class: "muted"}, "no coordinator or coordinator representative answers")];
  const part = el("div", {"data-coordinator": coordinator.uan || ""});
  if (coordinator.platform === null) {
    part.append(el("p", {class: "problem"}, "the coordinator's platform does not answer"));
  } else if (coordinator.busy) {
    part.append(el("p", {}, el("b", {}, coordinator.uan), " on " + coordinator.platform +
                   "; busy: a propagation holds the coordinator"));
  } else {
    part.append(el("p", {}, el("b", {}, coordinator.uan), " on ", el("b", {class: "where"}, coordinator.platform),
                   "; incarnation " + (coordinator.incarnation || "none") + "; state: " + valuesText(coordinator.state) +
                   "; repairs owed: " + owedText(coordinator.repairsOwed)));
  }
  part.append(table(["representative", "platform", "state", "lock"],
      representativeRows(coordinator.representatives).concat(
          unseenRows(coordinator.registered, coordinator.representatives, null))));
  return [part];
}

function render(status) {
  document.getElementById("context").textContent = status.context;
  const platforms = status.platforms;
  const down = platforms.filter(p => !p.answers).length;
  document.getElementById("summary").textContent = platforms.length + " platform" +
      (platforms.length === 1 ? "" : "s") + (down ? ", " + down + " not answering" : ", all answer") +
      (status.problem ? "; " + status.problem : "");
  for (const platform of platforms) {
    const seen = since.get(platform.name);
    if (!seen || seen.state !== platform.state)
      since.set(platform.name, {state: platform.state, refresh: refreshes + 1, at: status.gathered});
  }
  document.getElementById("platforms").replaceChildren(...platforms.map(platformCard));
  document.getElementById("roles").replaceChildren(...(status.roles.length ? status.roles.map(roleCard)
      : [el("p", {class: "muted"}, "none")]));
  document.getElementById("coordinator").replaceChildren(...coordinatorPart(status.coordinator));
}

async function refresh() {
  const freshness = document.getElementById("freshness");
  try {
    const response = await fetch(")js";
// The rest of the script, after the status path.
const char* const kScriptTail = R"js(", {cache: "no-store"});
    if (!response.ok) throw new Error("HTTP " + response.status);
    const status = await response.json();
    render(status);
    freshness.className = "";
    freshness.textContent = "as of " + status.gathered;
  } catch (failure) {
    freshness.className = "stale";
    freshness.textContent = "the view cannot be refreshed (" + failure.message + "); showing older data";
  } finally {
    refreshes += 1;
    document.body.dataset.refreshes = String(refreshes);
    setTimeout(refresh, REFRESH_MS);
  }
}

refresh();
)js";

// Joins head, path and tail into the one string that is both put in the page and hashed. The path
// lands inside a JavaScript string in double quotes, so it must hold no quote, backslash or line
// break. The tail sets the timer in its finally block, after a fetch has succeeded or failed, so
// refreshes do not overlap and a failure does not stop them; the older view stays up, marked as
// stale.
const std::string& script() {
  static const std::string text = std::string(kScriptHead) + WebPage::kStatusPath + kScriptTail;
  return text;
}

// 'sha256-<base64>' of an inline script or style.
std::string sourceOf(const std::string& text) {
  // The browser hashes the exact bytes between the opening and closing tags, so text must be what
  // html() puts there, white space included. One differing byte makes the browser refuse the whole
  // script or style.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // Base64 writes 4 characters for every 3 bytes begun: 32 bytes make 11 groups and so 44
  // characters, and one more byte holds the null that EVP_EncodeBlock adds.
  std::vector<unsigned char> encoded(4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1);
  // The length returned does not count that null, so the source expression built from it ends at
  // the last base64 character.
  const int length = EVP_EncodeBlock(encoded.data(), digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" +
         std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length)) + "'";
}

}  // namespace

// The reference stays valid for the rest of the program, and C++ guarantees that the first call
// builds the page only once, even when several threads make it together.
const std::string& WebPage::html() {
  // The script looks up the ids context, summary, freshness, platforms, roles and coordinator;
  // without one of them its refresh would fail and the page would only report stale data. It also
  // replaces all that the three sections contain, so fixed text put into them would vanish at the
  // first refresh. data-refreshes starts at 0 and counts finished refreshes, failed ones too.
  // Nothing may be added between the style or script tags and the inserted strings, as that would
  // change what the browser hashes.
  static const std::string page = std::string(R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>tavrin deployment</title>
<style>)html") + kStyle + R"html(</style>
</head>
<body data-refreshes="0">
<header>
<h1>tavrin deployment <code id="context"></code></h1>
<div><span id="summary">gathering&hellip;</span> &middot; <span id="freshness"></span></div>
</header>
<h2>Platforms</h2>
<section id="platforms" class="grid"></section>
<h2>Roles and their representatives</h2>
<section id="roles" class="grid"></section>
<h2>Coordinator</h2>
<section id="coordinator"></section>
<script>)html" + script() + R"html(</script>
</body>
</html>
)html";
  return page;
}

const std::string& WebPage::contentSecurityPolicy() {
  // Everything is refused unless a later directive allows it. The hashes admit just this one
  // script and this one style, so an added inline script, an event handler attribute or a style
  // attribute would be blocked; the script therefore marks elements with classes and data
  // attributes. connect-src 'self' is what lets the script fetch the status, which has to come
  // from the page's own origin. base-uri, form-action and frame-ancestors are named because
  // default-src does not cover them.
  static const std::string policy =
      "default-src 'none'; script-src " + sourceOf(script()) + "; style-src " + sourceOf(kStyle) +
      "; connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'";
  return policy;
}

}  // namespace tavrin
