// Velorin's fetch script for the university's undergraduate academic system.
//
// This text is the body of an async function. The login window runs it in an isolated script
// world of the signed-in academic system page, with `year` (the academic year, e.g. 2026) and
// `term` (3 for autumn-winter, 12 for spring-summer) in scope. It only reads: it asks the
// system's own JSON queries for the term's timetable and exam list and hands back
//   { state: "ok", rows: [...], exams: [...], examState: "ok" | "..." }
// or { state: "captcha" | "login" | "timeout" | "format" } when it cannot.
// Every value of a row is passed on as text; the planner decides what it means.

// One query may take this long before the run counts as a time-out.
const TIMEOUT_MS = 20000;
// The exam list is paged; this many rows a page, and at most this many pages.
const EXAM_PAGE_SIZE = 500;
const EXAM_MAX_PAGES = 11;

// The system serves its queries under the same origin as the signed-in page.
const base = location.origin + "/jwglxt";

// POSTs a form to one of the system's queries and returns the parsed JSON answer. A page of
// HTML instead of JSON means the session ended (the system answers with its login page).
async function query(path, form) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TIMEOUT_MS);
  let response;
  try {
    response = await fetch(base + path, {
      method: "POST",
      credentials: "same-origin",
      headers: {
        "Content-Type": "application/x-www-form-urlencoded;charset=UTF-8",
        "X-Requested-With": "XMLHttpRequest",
      },
      body: new URLSearchParams(form).toString(),
      // An ended session answers with a redirect to the sign-on host; following it would fail
      // as a cross-origin request and hide that the user has to sign in again.
      redirect: "manual",
      signal: controller.signal,
    });
  } catch (error) {
    throw { state: controller.signal.aborted ? "timeout" : "format" };
  } finally {
    clearTimeout(timer);
  }
  if (response.type === "opaqueredirect" || response.status === 401 || response.status === 403) {
    throw { state: "login" };
  }
  if (!response.ok) {
    throw { state: "format" };
  }
  const text = await response.text();
  if (/id=["']?yzm|验证码/.test(text) && !/^\s*[{[]/.test(text)) {
    throw { state: "captcha" };
  }
  try {
    return JSON.parse(text);
  } catch (error) {
    throw { state: /<html|<form/i.test(text) ? "login" : "format" };
  }
}

// A row with every own value turned into text (numbers and nulls from the system become
// strings; nested objects are left out, they are never fields the planner reads).
function textRow(item) {
  const row = {};
  for (const key of Object.keys(item)) {
    const value = item[key];
    if (value === null || value === undefined) {
      row[key] = "";
    } else if (typeof value === "string") {
      row[key] = value;
    } else if (typeof value === "number" || typeof value === "boolean") {
      row[key] = String(value);
    }
  }
  return row;
}

// The timetable of the term: the system's own "kbList" answer of the timetable query.
async function timetable() {
  const answer = await query("/kbcx/xskbcx_cxXsgrkb.html?gnmkdm=N2151", {
    xnm: String(year),
    xqm: String(term),
    kzlx: "ck",
  });
  if (!answer || !Array.isArray(answer.kbList)) {
    throw { state: "format" };
  }
  // The system names the term it answered for; rows of another term must never pass as the
  // asked one (the host labels the result with the asked term).
  const echoed = answer.xsxx;
  if (echoed && (String(echoed.XNM) !== String(year) || String(echoed.XQM) !== String(term))) {
    throw { state: "format" };
  }
  return answer.kbList.map(textRow);
}

// The exam list of the term, page by page. Returns the rows and whether the list is complete.
async function exams() {
  const rows = [];
  for (let page = 1; page <= EXAM_MAX_PAGES; page++) {
    const answer = await query("/kwgl/kscx_cxXsksxxIndex.html?doType=query&gnmkdm=N358105", {
      xnm: String(year),
      xqm: String(term),
      "queryModel.showCount": String(EXAM_PAGE_SIZE),
      "queryModel.currentPage": String(page),
      "queryModel.sortName": "",
      "queryModel.sortOrder": "asc",
    });
    if (!answer || !Array.isArray(answer.items)) {
      return { rows: [], state: "format" };
    }
    rows.push(...answer.items.map(textRow));
    const total = Number(answer.totalResult);
    if (answer.items.length < EXAM_PAGE_SIZE || (Number.isFinite(total) && rows.length >= total)) {
      return { rows: rows, state: "ok" };
    }
  }
  return { rows: [], state: "size" };
}

try {
  const rows = await timetable();
  // A failed exam query does not lose the timetable: the exams are then marked incomplete.
  let examList;
  try {
    examList = await exams();
  } catch (error) {
    examList = { rows: [], state: error && typeof error.state === "string" ? error.state : "format" };
  }
  return { state: "ok", rows: rows, exams: examList.rows, examState: examList.state };
} catch (error) {
  return { state: error && typeof error.state === "string" ? error.state : "format" };
}
