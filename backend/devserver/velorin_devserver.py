#!/usr/bin/env python3
"""A small HTTPS front for running the planner's account and cloud sync against a local
PostgreSQL: the hosted project's "/auth/v1" endpoints the planner uses (sign-up, password
sign-in, refresh, user), "/rest/v1/rpc/<name>" calling the sync functions of backend/migrations
with the caller's identity and row-level security, and the same paths below the relay base
"/api/cloud/v1" with the relay's stage header.

For tests and local use only: one process, one database connection, passwords and refresh tokens
kept as hashes, access tokens signed with a key made at start (sessions survive a restart through
their refresh tokens). Python 3 standard library; PostgreSQL through libpq (libpq5).

Nothing secret is printed or logged: log lines name the method, the path without its query and
the status.
"""

import argparse
import base64
import ctypes
import ctypes.util
import hashlib
import hmac
import json
import os
import re
import secrets
import shlex
import signal
import socket
import ssl
import sys
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

RELAY_BASE = "/api/cloud/v1"
STAGE_HEADER = "x-velorin-relay-stage"
MAX_REQUEST_BYTES = 32 * 1024 * 1024
HERE = os.path.dirname(os.path.abspath(__file__))
BACKEND = os.path.dirname(HERE)
EMAIL_PATTERN = re.compile(r"^[^\s@]+@[^\s@]+\.[^\s@]+$")
FUNCTION_NAME = re.compile(r"^[a-z_][a-z0-9_]{0,62}$")
# The exit status when a migration was refused: told apart from a machine that cannot run the front.
MIGRATION_FAILED = 3


# ---- PostgreSQL through libpq ----

class PgError(Exception):
    def __init__(self, sqlstate, message, constraint=None, position=None, context=None):
        super().__init__(message)
        self.sqlstate = sqlstate or "XX000"
        self.message = message
        self.constraint = constraint
        # Where in the statement the error points (1-based, in characters), and the database's
        # context lines (the function and line inside it).
        self.position = position
        self.context = context


class Pg:
    """One libpq connection; statements with text parameters, results as text."""

    PGRES_COMMAND_OK = 1
    PGRES_TUPLES_OK = 2

    def __init__(self, conninfo):
        name = ctypes.util.find_library("pq") or "libpq.so.5"
        lib = ctypes.CDLL(name)
        lib.PQconnectdb.restype = ctypes.c_void_p
        lib.PQconnectdb.argtypes = [ctypes.c_char_p]
        lib.PQstatus.argtypes = [ctypes.c_void_p]
        lib.PQerrorMessage.restype = ctypes.c_char_p
        lib.PQerrorMessage.argtypes = [ctypes.c_void_p]
        lib.PQexec.restype = ctypes.c_void_p
        lib.PQexec.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        lib.PQexecParams.restype = ctypes.c_void_p
        lib.PQexecParams.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p,
                                     ctypes.POINTER(ctypes.c_char_p), ctypes.c_void_p, ctypes.c_void_p,
                                     ctypes.c_int]
        lib.PQresultStatus.argtypes = [ctypes.c_void_p]
        lib.PQntuples.argtypes = [ctypes.c_void_p]
        lib.PQnfields.argtypes = [ctypes.c_void_p]
        lib.PQgetisnull.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.PQgetvalue.restype = ctypes.c_void_p
        lib.PQgetvalue.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.PQgetlength.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.PQresultErrorField.restype = ctypes.c_char_p
        lib.PQresultErrorField.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.PQclear.argtypes = [ctypes.c_void_p]
        lib.PQfinish.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.conn = lib.PQconnectdb(conninfo.encode())
        if lib.PQstatus(self.conn) != 0:
            message = (lib.PQerrorMessage(self.conn) or b"").decode(errors="replace").strip()
            raise PgError("08000", "connection failed: " + message)

    def _result(self, res):
        if not res:
            raise PgError("08000", (self.lib.PQerrorMessage(self.conn) or b"").decode(errors="replace"))
        try:
            status = self.lib.PQresultStatus(res)
            if status not in (self.PGRES_COMMAND_OK, self.PGRES_TUPLES_OK):
                field = self.lib.PQresultErrorField
                sqlstate = (field(res, ord("C")) or b"").decode()
                message = (field(res, ord("M")) or b"").decode(errors="replace")
                constraint = (field(res, ord("n")) or b"").decode() or None
                position = (field(res, ord("P")) or b"").decode()
                context = (field(res, ord("W")) or b"").decode(errors="replace") or None
                raise PgError(sqlstate, message, constraint, int(position) if position.isdigit() else None, context)
            rows = []
            for r in range(self.lib.PQntuples(res)):
                row = []
                for c in range(self.lib.PQnfields(res)):
                    if self.lib.PQgetisnull(res, r, c):
                        row.append(None)
                    else:
                        size = self.lib.PQgetlength(res, r, c)
                        row.append(ctypes.string_at(self.lib.PQgetvalue(res, r, c), size).decode())
                rows.append(row)
            return rows
        finally:
            self.lib.PQclear(res)

    def script(self, text):
        return self._result(self.lib.PQexec(self.conn, text.encode()))

    def query(self, sql, *params):
        values = (ctypes.c_char_p * max(1, len(params)))()
        for i, value in enumerate(params):
            values[i] = None if value is None else str(value).encode()
        res = self.lib.PQexecParams(self.conn, sql.encode(), len(params), None, values, None, None, 0)
        return self._result(res)


# ---- tokens ----

def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


class Tokens:
    def __init__(self, issuer, lifetime):
        self.key = secrets.token_bytes(32)
        self.issuer = issuer
        self.lifetime = lifetime

    def sign(self, claims):
        header = b64url(json.dumps({"alg": "HS256", "typ": "JWT"}, separators=(",", ":")).encode())
        payload = b64url(json.dumps(claims, separators=(",", ":")).encode())
        signature = hmac.new(self.key, (header + "." + payload).encode(), hashlib.sha256).digest()
        return header + "." + payload + "." + b64url(signature)

    def verify(self, token):
        """The claims of a token this front signed, or (None, code) when refused."""
        parts = token.split(".")
        if len(parts) != 3:
            return None, "PGRST301"
        expected = hmac.new(self.key, (parts[0] + "." + parts[1]).encode(), hashlib.sha256).digest()
        try:
            if not hmac.compare_digest(expected, b64url_decode(parts[2])):
                return None, "PGRST301"
            claims = json.loads(b64url_decode(parts[1]))
        except (ValueError, TypeError):
            return None, "PGRST301"
        if not isinstance(claims, dict) or claims.get("iss") != self.issuer:
            return None, "PGRST301"
        if not isinstance(claims.get("exp"), int) or claims["exp"] <= int(time.time()):
            return None, "PGRST303"
        return claims, None


def sha256_hex(text):
    return hashlib.sha256(text.encode()).hexdigest()


def hash_password(password):
    salt = secrets.token_bytes(16)
    digest = hashlib.scrypt(password.encode(), salt=salt, n=2 ** 14, r=8, p=1, dklen=32)
    return "scrypt$" + salt.hex() + "$" + digest.hex()


def password_matches(password, stored):
    try:
        _, salt, digest = stored.split("$")
        actual = hashlib.scrypt(password.encode(), salt=bytes.fromhex(salt), n=2 ** 14, r=8, p=1, dklen=32)
        return hmac.compare_digest(actual.hex(), digest)
    except ValueError:
        return False


# ---- the front ----

class Reply(Exception):
    """An answer decided early: status, JSON body."""

    def __init__(self, status, body):
        super().__init__(status)
        self.status = status
        self.body = body


def auth_error(status, code, message):
    return Reply(status, {"code": status, "error_code": code, "msg": message})


class Front:
    def __init__(self, options, pg):
        self.options = options
        self.pg = pg
        self.lock = threading.Lock()
        self.tokens = None
        self.faults = []

    # -- users and sessions --

    def user_json(self, row):
        user_id, email, confirmed, created = row
        identity = {"identity_id": str(uuid.uuid5(uuid.NAMESPACE_URL, "identity:" + user_id)), "id": user_id,
                    "user_id": user_id, "identity_data": {"email": email, "email_verified": confirmed is not None,
                                                          "sub": user_id},
                    "provider": "email", "email": email, "created_at": created, "updated_at": created}
        return {
            "id": user_id, "aud": "authenticated", "role": "authenticated", "email": email,
            "email_confirmed_at": confirmed, "created_at": created, "updated_at": created,
            "app_metadata": {"provider": "email", "providers": ["email"]}, "user_metadata": {},
            "identities": [identity],
        }

    @staticmethod
    def unknowable_user(email):
        """What a project with e-mail confirmation answers for an address that already has an account:
        a user record that exists nowhere, without identities and without a session, so that the answer
        does not tell who has an account."""
        now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        return {"id": str(uuid.uuid4()), "aud": "authenticated", "role": "authenticated", "email": email,
                "phone": "", "confirmation_sent_at": now, "app_metadata": {"provider": "email", "providers": ["email"]},
                "user_metadata": {}, "identities": [], "created_at": now, "updated_at": now, "is_anonymous": False}

    def user_row(self, user_id):
        rows = self.pg.query("SELECT id::text, email, email_confirmed_at::text, created_at::text FROM auth.users "
                             "WHERE id = $1::uuid", user_id)
        return rows[0] if rows else None

    def session(self, user_id):
        row = self.user_row(user_id)
        now = int(time.time())
        lifetime = self.tokens.lifetime
        claims = {"aud": "authenticated", "exp": now + lifetime, "iat": now, "iss": self.tokens.issuer,
                  "sub": user_id, "email": row[1], "role": "authenticated", "session_id": str(uuid.uuid4())}
        refresh = secrets.token_urlsafe(32)
        self.pg.query("INSERT INTO auth.refresh_tokens (token_sha256, user_id) VALUES ($1, $2::uuid)",
                      sha256_hex(refresh), user_id)
        return {"access_token": self.tokens.sign(claims), "token_type": "bearer", "expires_in": lifetime,
                "expires_at": now + lifetime, "refresh_token": refresh, "user": self.user_json(row)}

    def sign_up(self, body):
        email = body.get("email")
        password = body.get("password")
        if not isinstance(email, str) or not EMAIL_PATTERN.match(email):
            raise auth_error(400, "validation_failed", "Unable to validate email address: invalid format")
        if not isinstance(password, str) or len(password) < 6:
            raise auth_error(422, "weak_password", "Password should be at least 6 characters.")
        email = email.lower()
        if self.pg.query("SELECT 1 FROM auth.users WHERE email = $1", email):
            if self.options.confirm_email:
                return 200, self.unknowable_user(email)
            raise auth_error(422, "user_already_exists", "User already registered")
        user_id = str(uuid.uuid4())
        confirmed = None if self.options.confirm_email else "now"
        self.pg.query("INSERT INTO auth.users (id, email, password_hash, email_confirmed_at) "
                      "VALUES ($1::uuid, $2, $3, $4::timestamptz)", user_id, email, hash_password(password), confirmed)
        if self.options.confirm_email:
            user = self.user_json(self.user_row(user_id))
            user["confirmation_sent_at"] = user["created_at"]
            return 200, user
        return 200, self.session(user_id)

    def sign_in(self, body):
        email = body.get("email")
        password = body.get("password")
        if not isinstance(email, str) or not isinstance(password, str):
            raise auth_error(400, "validation_failed", "missing email or password")
        rows = self.pg.query("SELECT id::text, password_hash, email_confirmed_at IS NOT NULL FROM auth.users "
                             "WHERE email = $1", email.lower())
        if not rows or not password_matches(password, rows[0][1]):
            raise auth_error(400, "invalid_credentials", "Invalid login credentials")
        if rows[0][2] != "t":
            raise auth_error(400, "email_not_confirmed", "Email not confirmed")
        return 200, self.session(rows[0][0])

    def refresh(self, body):
        token = body.get("refresh_token")
        if not isinstance(token, str) or not token:
            raise auth_error(400, "validation_failed", "refresh_token required")
        rows = self.pg.query("UPDATE auth.refresh_tokens SET revoked = true, rotated_at = coalesce(rotated_at, now()) "
                             "WHERE token_sha256 = $1 AND (NOT revoked OR rotated_at > now() - interval '10 seconds') "
                             "RETURNING user_id::text", sha256_hex(token))
        if not rows:
            raise auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found")
        return 200, self.session(rows[0][0])

    def current_user(self, headers):
        claims = self.bearer_claims(headers)
        if claims is None:
            raise auth_error(401, "no_authorization", "This endpoint requires a valid Bearer token")
        row = self.user_row(claims["sub"])
        if row is None:
            raise auth_error(403, "user_not_found", "User from sub claim in JWT does not exist")
        return 200, self.user_json(row)

    def bearer_claims(self, headers):
        value = headers.get("authorization") or ""
        if not value.lower().startswith("bearer "):
            return None
        claims, _ = self.tokens.verify(value[7:].strip())
        return claims

    # -- database functions --

    def rpc(self, name, headers, body):
        role = "anon"
        claims = {"role": "anon"}
        value = headers.get("authorization") or ""
        if value.lower().startswith("bearer "):
            verified, code = self.tokens.verify(value[7:].strip())
            if verified is None:
                raise Reply(401, {"code": code, "message": "JWT expired" if code == "PGRST303" else "JWT invalid",
                                  "details": None, "hint": None})
            claims = verified
            role = "authenticated"
        missing = Reply(404, {"code": "PGRST202", "message": "Could not find the function public.%s in the "
                                                            "schema cache" % name, "details": None, "hint": None})
        if not FUNCTION_NAME.match(name) or not isinstance(body, dict):
            raise missing
        rows = self.pg.query(
            "SELECT coalesce(array_to_json(p.proargnames), '[]'::json)::text, "
            "(SELECT coalesce(json_agg(format_type(t, NULL) ORDER BY o), '[]'::json)::text "
            " FROM unnest(p.proargtypes) WITH ORDINALITY AS a(t, o)) "
            "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
            "WHERE n.nspname = 'public' AND p.proname = $1", name)
        if len(rows) != 1:
            raise missing
        names = json.loads(rows[0][0])
        types = json.loads(rows[0][1])
        if sorted(names) != sorted(body.keys()):
            raise missing
        arguments = []
        values = []
        for position, (argument, kind) in enumerate(zip(names, types), start=1):
            given = body[argument]
            if kind in ("json", "jsonb"):
                values.append(json.dumps(given, separators=(",", ":"), ensure_ascii=False))
            elif given is None:
                values.append(None)
            elif isinstance(given, bool):
                values.append("true" if given else "false")
            elif isinstance(given, (int, float, str)):
                values.append(str(given))
            else:
                values.append(json.dumps(given, separators=(",", ":"), ensure_ascii=False))
            arguments.append('"%s" => $%d::%s' % (argument, position, kind))
        call = 'SELECT public."%s"(%s)::text' % (name, ", ".join(arguments))
        self.pg.script("BEGIN")
        try:
            self.pg.query("SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true)",
                          role, json.dumps(claims, separators=(",", ":")))
            result = self.pg.query(call, *values)
            self.pg.script("COMMIT")
        except PgError as error:
            self.pg.script("ROLLBACK")
            raise Reply(*self.database_error(error, role))
        return 200, result[0][0] if result and result[0][0] is not None else "null"

    @staticmethod
    def database_error(error, role):
        body = {"code": error.sqlstate, "message": error.message, "details": None, "hint": None}
        if error.sqlstate == "P0001":
            return 400, body
        if error.sqlstate == "42501":
            return (401 if role == "anon" else 403), body
        if error.sqlstate in ("42883", "42P01"):
            return 404, body
        if error.sqlstate[:2] in ("08", "53", "57"):
            return 503, body
        return 400, body

    # -- test hooks --

    def take_fault(self, path):
        with self.lock:
            for fault in self.faults:
                if fault.get("path") == path and fault.get("times", 1) > 0:
                    fault["times"] = fault.get("times", 1) - 1
                    return dict(fault)
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelorinDevServer"
    sys_version = ""
    front = None

    def log_message(self, format, *args):
        pass

    def log(self, status):
        path = urlsplit(self.path).path
        sys.stderr.write("%s %s %s\n" % (self.command, path, status))
        sys.stderr.flush()

    def send_json(self, status, body, relay, stage="upstream_response"):
        data = body.encode() if isinstance(body, str) else json.dumps(body, separators=(",", ":"),
                                                                       ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        if relay and stage:
            self.send_header(STAGE_HEADER, stage)
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True
        self.log(status)

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.log("dropped")

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def handle_request(self):
        front = self.front
        split = urlsplit(self.path)
        path = split.path
        relay = path.startswith(RELAY_BASE + "/")
        if relay:
            path = path[len(RELAY_BASE):]
        length = int(self.headers.get("content-length") or 0)
        if length > MAX_REQUEST_BYTES:
            self.send_json(413, {"message": "Request too large"}, relay, "relay_request")
            return
        raw = self.rfile.read(length) if length else b""
        if front.options.test_hooks and path.startswith("/__devserver/"):
            self.hook(path, raw)
            return

        fault = front.take_fault(path) if front.options.test_hooks else None
        if fault:
            if fault.get("delay_ms"):
                time.sleep(fault["delay_ms"] / 1000)
            action = fault.get("action")
            if action == "drop":
                self.drop()
                return
            if action == "status":
                self.send_json(fault.get("status", 503), fault.get("body", {"message": "fault"}), relay,
                               fault.get("stage", "upstream_response"))
                return
        try:
            status, body = self.route(path, split.query, raw)
        except Reply as reply:
            status, body = reply.status, reply.body
        except PgError as error:
            status, body = 503, {"message": "database unavailable", "code": error.sqlstate}
        except Exception as error:  # noqa: BLE001 - an answer, whatever failed
            sys.stderr.write("internal error: %s\n" % type(error).__name__)
            status, body = 500, {"message": "internal error"}
        if fault and fault.get("action") == "drop_after_commit":
            self.drop()
            return
        stage = fault.get("stage", "upstream_response") if fault and fault.get("action") == "stage" else \
            "upstream_response"
        self.send_json(status, body, relay, stage)

    def route(self, path, query, raw):
        front = self.front
        headers = {key.lower(): value for key, value in self.headers.items()}
        if headers.get("apikey") != front.options.publishable_key:
            raise Reply(401, {"message": "Invalid API key", "hint": "Double check the apikey header."})
        body = {}
        if raw:
            try:
                body = json.loads(raw.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                raise Reply(400, {"code": "PGRST102", "message": "Empty or invalid json"})
        with front.lock:
            if path == "/auth/v1/signup" and self.command == "POST":
                return front.sign_up(body if isinstance(body, dict) else {})
            if path == "/auth/v1/token" and self.command == "POST":
                grant = parse_qs(query).get("grant_type", [""])[0]
                if grant == "password":
                    return front.sign_in(body if isinstance(body, dict) else {})
                if grant == "refresh_token":
                    return front.refresh(body if isinstance(body, dict) else {})
                raise auth_error(400, "unsupported_grant_type", "unsupported grant_type")
            if path == "/auth/v1/user" and self.command == "GET":
                return front.current_user(headers)
            if path.startswith("/rest/v1/rpc/") and self.command == "POST":
                return front.rpc(path[len("/rest/v1/rpc/"):], headers, body)
        raise Reply(404, {"message": "not found"})

    def hook(self, path, raw):
        front = self.front
        body = json.loads(raw.decode() or "{}")
        if path == "/__devserver/faults":
            with front.lock:
                front.faults = list(body.get("faults", []))
            self.send_json(200, {"ok": True}, False)
        elif path == "/__devserver/confirm":
            with front.lock:
                front.pg.query("UPDATE auth.users SET email_confirmed_at = now() WHERE email = $1",
                               str(body.get("email", "")).lower())
            self.send_json(200, {"ok": True}, False)
        else:
            self.send_json(404, {"message": "not found"}, False)


class MigrationError(Exception):
    """A migration the database refused: its file, the line and the statement, for the report."""


def sql_statements(text):
    """The statements of a migration file, each as (the line it starts on, its offset in the text,
    its text), split at the semicolons outside quotes, dollar quotes and comments."""
    statements = []
    start = 0
    i = 0
    size = len(text)

    def push(end):
        offset = start + first_word(text[start:end])
        if offset < end:
            statements.append((text.count("\n", 0, offset) + 1, offset, text[offset:end]))

    while i < size:
        c = text[i]
        if c == "-" and text.startswith("--", i):
            end = text.find("\n", i)
            i = size if end < 0 else end + 1
        elif c == "/" and text.startswith("/*", i):
            depth = 0
            while i < size:
                if text.startswith("/*", i):
                    depth += 1
                    i += 2
                elif text.startswith("*/", i):
                    depth -= 1
                    i += 2
                    if depth == 0:
                        break
                else:
                    i += 1
        elif c in "'\"":
            # E'...' strings also escape with a backslash.
            escapes = c == "'" and i > 0 and text[i - 1] in "Ee" and (i < 2 or not is_word(text[i - 2]))
            i += 1
            while i < size:
                if escapes and text[i] == "\\":
                    i += 2
                    continue
                if text[i] == c:
                    if text.startswith(c * 2, i):
                        i += 2
                        continue
                    break
                i += 1
            i += 1
        elif c == "$" and (i == 0 or not is_word(text[i - 1])):
            match = DOLLAR_QUOTE.match(text, i)
            if match:
                end = text.find(match.group(0), match.end())
                i = size if end < 0 else end + len(match.group(0))
            else:
                i += 1
        elif c == ";":
            push(i + 1)
            i += 1
            start = i
        else:
            i += 1
    push(size)
    return statements


DOLLAR_QUOTE = re.compile(r"\$(?:[A-Za-z_\x80-\uffff][A-Za-z0-9_\x80-\uffff]*)?\$")


def is_word(c):
    """A character of a name: a "$" after one is part of the name, no dollar quote."""
    return c.isalnum() or c in "_$"


def first_word(text):
    """Where the statement itself starts: after the blank lines and comments before it."""
    i = 0
    while i < len(text):
        if text[i].isspace():
            i += 1
        elif text.startswith("--", i):
            end = text.find("\n", i)
            i = len(text) if end < 0 else end + 1
        elif text.startswith("/*", i):
            end = text.find("*/", i)
            i = len(text) if end < 0 else end + 2
        else:
            break
    return i


def migration_report(path, text, line, offset, statement, error):
    """"<file>:<line>: <SQLSTATE> <message>" at the line the error points at (the statement's first
    line when it points nowhere), the context the database gave, and the statement's first line."""
    where = line
    if error.position:
        where = text.count("\n", 0, offset + error.position - 1) + 1
    lines = ["%s:%d: SQLSTATE %s: %s" % (path, where, error.sqlstate, error.message)]
    if error.context:
        lines.append("  context: " + error.context.strip().replace("\n", "\n  context: "))
    head = statement.strip().split("\n", 1)[0]
    lines.append("  in the statement at line %d: %s" % (line, head))
    return "\n".join(lines)


def apply_schema(pg, limit=None, folder=None):
    """Installs what a hosted project provides (local_auth.sql), then every migration of
    backend/migrations (or of `folder`) not applied yet (in name order; only the first `limit` when
    given), each in one transaction as the role that owns the schema "velorin", else as
    "project_owner": a role without superuser rights, as a hosted project's migrations run. Applied
    migrations are recorded, so that a later start applies only the new ones. A statement the
    database refuses raises MigrationError naming the file, the line and the statement."""
    pg.script("SET client_min_messages = warning")
    with open(os.path.join(HERE, "local_auth.sql"), encoding="utf-8") as file:
        pg.script(file.read())
    folder = folder or os.path.join(BACKEND, "migrations")
    names = sorted(name for name in os.listdir(folder) if name.endswith(".sql"))
    applied = {row[0] for row in pg.query("SELECT name FROM local_project.applied_migrations")}
    owners = pg.query("SELECT nspowner::regrole::text FROM pg_namespace WHERE nspname = 'velorin'")
    if owners and not applied:
        # A schema installed before migrations were recorded holds the first one only.
        pg.query("INSERT INTO local_project.applied_migrations (name) VALUES ($1)", names[0])
        applied.add(names[0])
    owner = owners[0][0] if owners else "project_owner"
    for name in names if limit is None else names[:limit]:
        if name in applied:
            continue
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        shown = os.path.relpath(path, os.path.dirname(BACKEND)) if folder.startswith(BACKEND) else path
        pg.script("BEGIN")
        try:
            pg.script("SET LOCAL ROLE " + owner)
            # One statement at a time, so that a refusal names its statement.
            for line, offset, statement in sql_statements(text):
                try:
                    pg.script(statement)
                except PgError as error:
                    raise MigrationError(migration_report(shown, text, line, offset, statement, error))
            pg.script("RESET ROLE")
            pg.query("INSERT INTO local_project.applied_migrations (name) VALUES ($1)", name)
            pg.script("COMMIT")
        except (PgError, MigrationError):
            pg.script("ROLLBACK")
            raise


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, context):
        super().__init__(address, Handler)
        self.context = context

    def get_request(self):
        connection, address = self.socket.accept()
        # The handshake runs in the request's thread, so a silent client blocks nobody else.
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        sys.stderr.write("connection failed: %s\n" % type(sys.exc_info()[1]).__name__)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--db", required=True, help="libpq connection string of the database")
    parser.add_argument("--cert", help="PEM certificate chain of the server")
    parser.add_argument("--key", help="PEM private key of the server")
    parser.add_argument("--listen", default="127.0.0.1:0", help="address:port (port 0: any free port)")
    parser.add_argument("--publishable-key", default=None,
                        help="the key clients send as apikey (default: a new one, printed at start)")
    parser.add_argument("--public-url", default=None,
                        help="the project URL clients use (default https://127.0.0.1:<port>)")
    parser.add_argument("--token-lifetime", type=int, default=3600, help="access token lifetime in seconds")
    parser.add_argument("--confirm-email", action="store_true", help="sign-ups wait for a confirmation")
    parser.add_argument("--init-schema", action="store_true",
                        help="install the schema, or the migrations it lacks, before serving")
    parser.add_argument("--migration-limit", type=int, default=None, metavar="N",
                        help="with --init-schema or --schema-only: apply only the first N migrations")
    parser.add_argument("--migrations", default=None, metavar="FOLDER",
                        help="the migrations to apply (default: backend/migrations)")
    parser.add_argument("--schema-only", action="store_true",
                        help="install the schema like --init-schema, then end without serving")
    parser.add_argument("--test-hooks", action="store_true", help="enable the /__devserver/ fault hooks")
    parser.add_argument("--exit-with-parent", action="store_true",
                        help="end when the process that started the front ends (Linux)")
    parser.add_argument("--stop-cluster", metavar="COMMAND",
                        help="shell-quoted command that stops the database cluster, run when the front ends")
    options = parser.parse_args()
    if options.publishable_key is None:
        alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"
        options.publishable_key = "sb_publishable_" + "".join(secrets.choice(alphabet) for _ in range(31))

    if options.exit_with_parent:
        # PR_SET_PDEATHSIG: a SIGTERM when the parent dies, so that a crashed test leaves nothing.
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)
    if options.stop_cluster:
        import atexit
        import subprocess
        atexit.register(lambda: subprocess.run(shlex.split(options.stop_cluster), stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, check=False))
    if not options.schema_only and not (options.cert and options.key):
        parser.error("--cert and --key are required to serve")
    pg = Pg(options.db)
    if options.init_schema or options.schema_only:
        try:
            apply_schema(pg, options.migration_limit, options.migrations)
        except MigrationError as error:
            sys.stderr.write("migration failed: %s\n" % error)
            sys.exit(MIGRATION_FAILED)
    if options.schema_only:
        return
    host, port = options.listen.rsplit(":", 1)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(options.cert, options.key)
    server = TlsServer((host, int(port)), context)
    bound = server.server_address[1]
    public_url = (options.public_url or "https://127.0.0.1:%d" % bound).rstrip("/")
    front = Front(options, pg)
    front.tokens = Tokens(public_url + "/auth/v1", options.token_lifetime)
    Handler.front = front

    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    if options.exit_with_parent and os.getppid() == 1:
        sys.exit(1)
    print("VELORIN_DEVSERVER port=%d url=%s key=%s" % (bound, public_url, options.publishable_key), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    server.server_close()


if __name__ == "__main__":
    main()
