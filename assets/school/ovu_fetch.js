// Velorin's fetch script for the university's undergraduate academic system.
//
// This text is the body of an async function. The login window runs it in an isolated script
// world of the signed-in academic system page, with `year` (the academic year, e.g. 2026) and
// `term` (3 for autumn-winter, 12 for spring-summer) in scope. It only reads: it asks the two
// queries the system's own pages ask, the student's timetable of the term and the student's exam
// list, and hands back
//   { state: "ok", rows: [...], exams: [...], examState: "ok" | "..." }
// or { state: "captcha" | "login" | "timeout" | "format" } when it cannot.
// Every value of a row is passed on as text; the planner decides what it means.

// One query may take this long before the run counts as a time-out.
const TIMEOUT_MS = 20000;
// The exam list holds the exams of every term; the system's own page asks for them on one page of
// this size. A list that does not fit is too long to pass on.
const EXAM_PAGE_SIZE = 5000;

// The system serves its queries under the same origin as the signed-in page.
const base = location.origin + "/jwglxt";

// POSTs a form to one of the system's queries and returns the answer's text.
async function post(path, form) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TIMEOUT_MS);
  let response;
  let text;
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
    // The system answers its queries with its own status 901 once the session timed out.
    if (
      response.type === "opaqueredirect" ||
      response.status === 401 ||
      response.status === 403 ||
      response.status === 901
    ) {
      throw { state: "login" };
    }
    if (!response.ok) {
      throw { state: "format" };
    }
    text = await response.text();
  } catch (error) {
    if (error && typeof error.state === "string") {
      throw error;
    }
    throw { state: controller.signal.aborted ? "timeout" : "format" };
  } finally {
    clearTimeout(timer);
  }
  return text;
}

// The answer's JSON object, or null when it is none (not JSON, an array, a bare value).
function jsonObject(text) {
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? value : null;
  } catch (error) {
    return null;
  }
}

// What an answer that does not carry the query's rows means. The system asks for its
// verification code by naming "captcha_error"; an ended session shows the sign-on page.
function refusal(text) {
  if (/captcha_error/.test(text)) {
    return { state: "captcha" };
  }
  if (/<html|<form/i.test(text)) {
    return { state: "login" };
  }
  return { state: "format" };
}

// A row with every own value turned into text (numbers and nulls from the system become
// strings; nested objects are left out, they are never fields the planner reads).
function textRow(item) {
  if (item === null || typeof item !== "object" || Array.isArray(item)) {
    throw { state: "format" };
  }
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

// Whether a field of the student's record holds a value.
function carried(value) {
  return value !== null && value !== undefined && String(value).trim() !== "";
}

// The timetable of the term: the "kbList" of the system's timetable query.
async function timetable() {
  const text = await post("/kbcx/xskbcx_cxXsKb.html", {
    xnm: String(year),
    xqm: String(term),
  });
  // A term without a timetable is answered with the bare text null.
  if (text.trim() === "null") {
    return [];
  }
  const answer = jsonObject(text);
  if (!answer || !Array.isArray(answer.kbList)) {
    throw refusal(text);
  }
  // The student's record names the term it answered for only in some versions; where it does,
  // rows of another term must never pass as the asked one (the host labels the result with the
  // asked term).
  const student = answer.xsxx;
  if (student && typeof student === "object" && carried(student.XNM) && carried(student.XQM)) {
    if (String(student.XNM).trim() !== String(year) || String(student.XQM).trim() !== String(term)) {
      throw { state: "format" };
    }
  }
  return answer.kbList.map(textRow);
}

// The student's exams of every term, on one page; the planner keeps the asked term's by the
// term prefix of their "xkkh". Returns the rows and whether the list is complete.
async function exams() {
  const text = await post("/xskscx/kscx_cxXsgrksIndex.html?doType=query&gnmkdm=N509070", {
    "queryModel.showCount": String(EXAM_PAGE_SIZE),
    "queryModel.currentPage": "1",
    "queryModel.sortName": "xkkh",
    "queryModel.sortOrder": "asc",
  });
  const answer = jsonObject(text);
  if (!answer || !Array.isArray(answer.items)) {
    return { rows: [], state: refusal(text).state };
  }
  // The count of the whole list, a number (or its digits as text).
  const total = answer.totalResult;
  let count = NaN;
  if (typeof total === "number") {
    count = total;
  } else if (typeof total === "string" && /^\s*\d+\s*$/.test(total)) {
    count = Number(total);
  }
  if (!Number.isInteger(count) || count < 0) {
    return { rows: [], state: "format" };
  }
  if (count >= EXAM_PAGE_SIZE || answer.items.length >= EXAM_PAGE_SIZE) {
    return { rows: [], state: "size" };
  }
  // Fewer rows than the system counts: the list is not complete.
  if (answer.items.length < count) {
    return { rows: [], state: "format" };
  }
  return { rows: answer.items.map(textRow), state: "ok" };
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
