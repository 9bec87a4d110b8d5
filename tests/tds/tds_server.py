#!/usr/bin/python3
"""A small SQL Server look-alike for the tests: speaks TDS 7.1-7.4 to the
FreeTDS driver and runs the T-SQL it receives, translated, on PostgreSQL.

Every TDS connection gets a PostgreSQL connection of its own, so transactions,
locks, row counts and cancels are the real engine's. The LOGIN7 database name
picks the PostgreSQL database to use: the database given on the command line
(also for an empty name), another database of that name, or a schema of that
name in the given database (searched first, so tests can keep to a schema of
their own). Any name is compared without regard to case.

Result columns are typed the way the store tables are on SQL Server: text
columns as varchar in Chinese_Taiwan_Stroke_CI_AS (Big5 bytes on the wire),
integers, floats, decimals and timestamps as their SQL Server kin. Types that
PostgreSQL lacks (nvarchar, tinyint, money, smallmoney, smalldatetime) are
domains of the schema "tds", which CREATE TABLE statements sent through this
server use; a column of such a domain goes out as the SQL Server type.

Where the program's paths go it behaves as SQL Server does, not as
PostgreSQL would: @@TRANCOUNT is kept, and a COMMIT or ROLLBACK with no
transaction fails (3902, 3903); a deadlock (1205, also a PostgreSQL error of
SQLSTATE 40P01 raised by a trigger), a conversion error (245, 241, 8114), a
trigger's RAISE EXCEPTION 'ROLLBACK ...' (3609) and any error under
XACT_ABORT roll the whole transaction back, tell its end and abort the batch.
datetime values are 1/300 s ticks. A plain read waits for rows another
session has written and not committed, as under READ COMMITTED. Text columns
created through it compare as Chinese_Taiwan_Stroke_CI_AS does (case and
trailing spaces ignored), and a varchar(n) holds n Big5 bytes (8152 past
them). A batch is cut at semicolons and at lines that begin a statement, and
goes on after a statement's error (a key, a constraint, a NULL, a too-long
text, a lock wait) but not after others; an RPC ended by an error still ends
with its return status. Sessions start in the British language, so that
'YYYY-MM-DD' literals read year, day, month; `timestamp` is a row version. A
PostgreSQL trigger that says RAISE NOTICE 'tds row count N' tells its own
row count before its statement's, as a trigger without SET NOCOUNT ON does;
--user-options nocount starts every session with NOCOUNT on.

The login is encrypted as SQL Server encrypts it (see "encryption" below):
--encryption gives the answer to the client's PRELOGIN (off: what a server
with a certificate says, the login alone is encrypted; on and required: the
whole connection is; not-supported: nothing is), --tls-max the newest TLS
version spoken (1.2 by default, the newest SQL Server speaks over TDS 7.x; a
1.0 server has a 1024-bit certificate signed with SHA-1, as old servers do).

Usage: tds_server.py --pg-port N --pg-database NAME --login L (--password P | --password-stdin)
       [--tds-version 7.1|7.2|7.3|7.4] [--port N]
       [--encryption off|on|required|not-supported] [--tls-max 1.0|1.2|1.3]
       [--host ADDRESS] [--instance NAME [--browser-port N]] [--user-options nocount]
With --instance the server answers the SQL Server Browser's lookup of that
instance (UDP, port 1434 of the --host address unless given): every address of
127.0.0.0/8 is this machine, so test runs side by side can take one each.
Prints "TDS_PORT=N" once it accepts connections.
"""

import argparse
import datetime
import decimal
import os
import re
import socket
import struct
import sys
import threading

import psycopg2
import psycopg2.errorcodes
import psycopg2.extensions
import sqlglot
from sqlglot import exp

# --- wire constants -------------------------------------------------------

PKT_SQL, PKT_RPC, PKT_REPLY, PKT_ATTN, PKT_TM, PKT_LOGIN7, PKT_PRELOGIN = 1, 3, 4, 6, 14, 16, 18

VERSIONS = {  # answer in LOGINACK, client's LOGIN7 value
    "7.1": (0x71000001, 0x71),
    "7.2": (0x72090002, 0x72),
    "7.3": (0x730B0003, 0x73),
    "7.4": (0x74000004, 0x74),
}

# Chinese_Taiwan_Stroke_CI_AS: LCID 0x0404, ignore case, kana and width.
COLLATION = bytes([0x04, 0x04, 0xD0, 0x00, 0x00])
SERVER_NAME = "STORETEST"

DONE_FINAL, DONE_MORE, DONE_ERROR, DONE_COUNT, DONE_ATTN = 0x00, 0x01, 0x02, 0x10, 0x20
TOK_DONE, TOK_DONEPROC, TOK_DONEINPROC = 0xFD, 0xFE, 0xFF

# Errors after which SQL Server goes on with the next statement of the batch
# (a key, a constraint, a NULL, a too-long text, a lock wait, a division by
# zero, RAISERROR, a COMMIT or ROLLBACK with no transaction).
STATEMENT_ERRORS = frozenset({2627, 2601, 547, 515, 8152, 1222, 8134, 8115, 50000, 3902, 3903})

# Languages and the order they read dates in; sessions start in a
# day-month-year one, as on a server whose default language is British.
LANGUAGES = {"us_english": "mdy", "British": "dmy", "繁體中文": "ymd", "Deutsch": "dmy", "Français": "dmy"}
DEFAULT_LANGUAGE = "British"
DATEFORMATS = ("mdy", "dmy", "ymd", "ydm", "myd", "dym")

TRIGGER_COUNT_RE = re.compile(r"tds row count (\d+)")

EPOCH = datetime.datetime(1900, 1, 1)
EPOCH_DATE = datetime.date(1900, 1, 1)


def b_varchar(s):
    e = s.encode("utf-16-le")
    return bytes([len(e) // 2]) + e


def us_varchar(s):
    e = s.encode("utf-16-le")
    return struct.pack("<H", len(e) // 2) + e


class LoginRefused(Exception):
    pass


class SqlError(Exception):
    """An error to hand to the client as an ERROR token."""

    def __init__(self, number, message, klass=16, state=1, fatal_tran=False):
        super().__init__(message)
        self.number, self.message, self.klass, self.state = number, message, klass, state
        self.fatal_tran = fatal_tran


# --- result column types --------------------------------------------------

def _int_encoder(size, signed=True):
    prefix = bytes([size])
    def enc(v):
        if v is None:
            return b"\x00"
        return prefix + int(v).to_bytes(size, "little", signed=signed)
    return enc


def _float8(v):
    return b"\x00" if v is None else b"\x08" + struct.pack("<d", float(v))


def _float4(v):
    return b"\x00" if v is None else b"\x04" + struct.pack("<f", float(v))


def _bit(v):
    return b"\x00" if v is None else (b"\x01\x01" if v else b"\x01\x00")


def _money8(v):
    if v is None:
        return b"\x00"
    n = int((decimal.Decimal(v) * 10000).to_integral_value(decimal.ROUND_HALF_UP))
    return b"\x08" + struct.pack("<iI", n >> 32, n & 0xFFFFFFFF)


def _money4(v):
    if v is None:
        return b"\x00"
    n = int((decimal.Decimal(v) * 10000).to_integral_value(decimal.ROUND_HALF_UP))
    return b"\x04" + struct.pack("<i", n)


def _as_datetime(v):
    if isinstance(v, datetime.datetime):
        return v.replace(tzinfo=None) if v.tzinfo else v
    if isinstance(v, datetime.date):
        return datetime.datetime(v.year, v.month, v.day)
    if isinstance(v, datetime.time):
        return datetime.datetime.combine(EPOCH_DATE, v.replace(tzinfo=None))
    raise TypeError(v)


def _datetime8(v):
    if v is None:
        return b"\x00"
    v = _as_datetime(v)
    days = (v.date() - EPOCH_DATE).days
    us = ((v.hour * 60 + v.minute) * 60 + v.second) * 1000000 + v.microsecond
    ticks = (us * 3 + 5000) // 10000  # 1/300 s, rounded as SQL Server does
    if ticks >= 300 * 86400:
        days, ticks = days + 1, ticks - 300 * 86400
    return b"\x08" + struct.pack("<iI", days, ticks)


def _datetime4(v):
    if v is None:
        return b"\x00"
    v = _as_datetime(v)
    days = (v.date() - EPOCH_DATE).days
    minutes = v.hour * 60 + v.minute + (1 if v.second * 1000000 + v.microsecond >= 29998000 else 0)
    if minutes >= 1440:
        days, minutes = days + 1, minutes - 1440
    return b"\x04" + struct.pack("<HH", days, minutes)


def _decimal_encoder(precision, scale):
    size = 5 if precision <= 9 else 9 if precision <= 19 else 13 if precision <= 28 else 17
    quantum = decimal.Decimal(1).scaleb(-scale)
    factor = 10 ** scale
    context = decimal.Context(prec=80)
    def enc(v):
        if v is None:
            return b"\x00"
        d = decimal.Decimal(v).quantize(quantum, decimal.ROUND_HALF_UP, context)
        n = int(d.scaleb(scale, context))
        if n.bit_length() > 8 * (size - 1):
            raise SqlError(8115, "Arithmetic overflow error converting numeric to data type numeric.")
        sign = 1 if n >= 0 else 0
        return bytes([size, sign]) + abs(n).to_bytes(size - 1, "little")
    return enc


# --- Big5 as the server keeps it ---------------------------------------------
#
# SQL Server stores a varchar as bytes of its collation's code page and
# converts with Windows' table: code page 950 as Microsoft defines it (which
# Python's cp950 codec follows), and its user-defined area, where stores put
# the rare characters of names, on the private use area (0xFA40-0xFEFE at
# U+E000, 0x8E40-0xA0FE at U+E311, 0x8140-0x8DFE at U+EEB8, the free codes
# of 0xC6A1-0xC8FE at U+F6B1). PostgreSQL holds the characters those bytes
# stand for; the client converts them with its own table.

EUDC_RANGES = ((0xFA, 0xFE, 0xE000), (0x8E, 0xA0, 0xE311), (0x81, 0x8D, 0xEEB8), (0xC6, 0xC8, 0xF6B1))
EUDC_TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
EUDC_ROW = len(EUDC_TRAILS)  # 157


def _eudc_char(lead, trail):
    if trail not in EUDC_TRAILS:
        return None
    for first, last, base in EUDC_RANGES:
        if first <= lead <= last:
            if first == 0xC6 and (lead, trail) < (0xC6, 0xA1):
                return None
            index = (lead - first) * EUDC_ROW + EUDC_TRAILS.index(trail) - (63 if first == 0xC6 else 0)
            return chr(base + index)
    return None


def _eudc_bytes(ch):
    cp = ord(ch)
    for first, last, base in EUDC_RANGES:
        size = (last - first + 1) * EUDC_ROW - (63 if first == 0xC6 else 0)
        if base <= cp < base + size:
            index = cp - base + (63 if first == 0xC6 else 0)
            return bytes([first + index // EUDC_ROW, EUDC_TRAILS[index % EUDC_ROW]])
    return None


def _windows_pair(pair):
    """Whether Windows maps the two bytes as Python's cp950 codec does: not in
    0xC6A1-0xC8FE, which Windows leaves to the user-defined area and Python
    fills with kana and symbols."""
    return not (0xC6 <= pair[0] <= 0xC8 and (pair[0], pair[1]) >= (0xC6, 0xA1))


def big5_encode(text):
    """The bytes SQL Server stores for a text: "?" for what code page 950 lacks."""
    try:
        whole = text.encode("cp950")
        if not any(0xC6 <= b <= 0xC8 for b in whole):
            return whole
    except UnicodeEncodeError:
        pass
    out = bytearray()
    for ch in text:
        try:
            b = ch.encode("cp950")
            if len(b) == 2 and not _windows_pair(b):
                raise UnicodeEncodeError("cp950", ch, 0, 1, "user-defined area")
            out += b
        except UnicodeEncodeError:
            out += _eudc_bytes(ch) or b"?"
    return bytes(out)


def big5_decode(data):
    if not any(0xC6 <= b <= 0xC8 for b in data):
        try:
            return data.decode("cp950")
        except UnicodeDecodeError:
            pass
    out, i = [], 0
    while i < len(data):
        b = data[i]
        if b < 0x80:
            out.append(chr(b))
            i += 1
            continue
        pair = data[i:i + 2]
        ch = None
        if len(pair) == 2 and _windows_pair(pair):
            try:
                ch = pair.decode("cp950")
            except UnicodeDecodeError:
                pass
        if ch is None:
            ch = _eudc_char(pair[0], pair[1]) if len(pair) == 2 else None
        out.append(ch or "\ufffd")
        i += len(pair)
    return "".join(out)


def _text_out(v):
    if isinstance(v, str):
        return v
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
        return v.isoformat(sep=" ") if isinstance(v, datetime.datetime) else v.isoformat()
    return str(v)


def _varchar_encoder(maxlen):
    def enc(v):
        if v is None:
            return b"\xff\xff"
        b = big5_encode(_text_out(v))[:maxlen]
        return struct.pack("<H", len(b)) + b
    return enc


def _nvarchar_encoder(maxbytes):
    def enc(v):
        if v is None:
            return b"\xff\xff"
        b = _text_out(v).encode("utf-16-le")[:maxbytes]
        return struct.pack("<H", len(b)) + b
    return enc


def _varbinary(v):
    if v is None:
        return b"\xff\xff"
    b = bytes(v)[:8000]
    return struct.pack("<H", len(b)) + b


class ColType:
    def __init__(self, info, encoder):
        self.info, self.encode = info, encoder


PLP_NULL = b"\xff" * 8


def _plp_encoder(encode):
    def enc(v):
        if v is None:
            return PLP_NULL
        b = encode(_text_out(v))
        if not b:
            return b"\x00" * 8 + b"\x00\x00\x00\x00"
        return struct.pack("<QI", len(b), len(b)) + b + b"\x00\x00\x00\x00"
    return enc


def _text_encoder(encode):
    def enc(v):
        if v is None:
            return b"\x00"
        b = encode(_text_out(v))
        return b"\x10" + b"\x00" * 16 + b"\x00" * 8 + struct.pack("<I", len(b)) + b
    return enc


def _cp950(t):
    return big5_encode(t)


def _ucs2(t):
    return t.encode("utf-16-le")


def long_text_type(version, wide):
    """varchar(max) / nvarchar(max) from TDS 7.2, text / ntext before."""
    if version >= 0x72:
        return ColType(bytes([0xE7 if wide else 0xA7]) + b"\xff\xff" + COLLATION, _plp_encoder(_ucs2 if wide else _cp950))
    return ColType(bytes([0x63 if wide else 0x23]) + struct.pack("<I", 0x7FFFFFFF) + COLLATION + b"\x00\x00",
                   _text_encoder(_ucs2 if wide else _cp950))


def varchar_type(n, fixed=False):
    n = n if 0 < n <= 8000 else 8000
    return ColType(bytes([0xAF if fixed else 0xA7]) + struct.pack("<H", n) + COLLATION, _varchar_encoder(n))


def nvarchar_type(n, fixed=False):
    n = n if 0 < n <= 4000 else 4000
    return ColType(bytes([0xEF if fixed else 0xE7]) + struct.pack("<H", 2 * n) + COLLATION, _nvarchar_encoder(2 * n))


def decimal_type(p, s):
    p = max(1, min(p, 38))
    s = max(0, min(s, p))
    size = 5 if p <= 9 else 9 if p <= 19 else 13 if p <= 28 else 17
    return ColType(bytes([0x6A, size, p, s]), _decimal_encoder(p, s))


T_INT = ColType(b"\x26\x04", _int_encoder(4))
T_SMALLINT = ColType(b"\x26\x02", _int_encoder(2))
T_TINYINT = ColType(b"\x26\x01", _int_encoder(1, signed=False))
T_BIGINT = ColType(b"\x26\x08", _int_encoder(8))
T_BIT = ColType(b"\x68\x01", _bit)
T_FLOAT = ColType(b"\x6D\x08", _float8)
T_REAL = ColType(b"\x6D\x04", _float4)
T_MONEY = ColType(b"\x6E\x08", _money8)
T_SMALLMONEY = ColType(b"\x6E\x04", _money4)
T_DATETIME = ColType(b"\x6F\x08", _datetime8)
T_SMALLDATETIME = ColType(b"\x6F\x04", _datetime4)
T_VARBINARY = ColType(b"\xA5\x40\x1F", _varbinary)
T_ROWVERSION = ColType(b"\xAD\x08\x00", _varbinary)

# PostgreSQL type OIDs of the base types.
OID_BOOL, OID_BYTEA, OID_INT8, OID_INT2, OID_INT4, OID_TEXT = 16, 17, 20, 21, 23, 25
OID_FLOAT4, OID_FLOAT8, OID_MONEY, OID_BPCHAR, OID_VARCHAR = 700, 701, 790, 1042, 1043
OID_DATE, OID_TIME, OID_TIMESTAMP, OID_TIMESTAMPTZ, OID_NUMERIC = 1082, 1083, 1114, 1184, 1700
OID_NAME, OID_CHAR = 19, 18


def base_type(oid, typmod, version=0x74):
    """The TDS type of a PostgreSQL base type with its modifier."""
    if oid == OID_INT4:
        return T_INT
    if oid == OID_INT2:
        return T_SMALLINT
    if oid == OID_INT8:
        return T_BIGINT
    if oid == OID_BOOL:
        return T_BIT
    if oid == OID_FLOAT8:
        return T_FLOAT
    if oid == OID_FLOAT4:
        return T_REAL
    if oid == OID_NUMERIC:
        if typmod is not None and typmod >= 4:
            return decimal_type(((typmod - 4) >> 16) & 0xFFFF, (typmod - 4) & 0xFFFF)
        return decimal_type(38, 10)
    if oid in (OID_TIMESTAMP, OID_TIMESTAMPTZ, OID_DATE, OID_TIME):
        return T_DATETIME
    if oid == OID_MONEY:
        return T_MONEY
    if oid == OID_BYTEA:
        return T_VARBINARY
    if oid == OID_VARCHAR and typmod and typmod > 4:
        return varchar_type(typmod - 4)
    if oid == OID_BPCHAR and typmod and typmod > 4:
        return varchar_type(typmod - 4, fixed=True)
    if oid in (OID_VARCHAR, OID_TEXT, OID_BPCHAR):
        return long_text_type(version, wide=False)
    return varchar_type(8000)


DOMAIN_RE = re.compile(r"^(n?varchar|nchar|bit|tinyint|money|smallmoney|smalldatetime|datetime|rowversion)(?:\((\d+)\))?$")

# Text columns created through this server compare as
# Chinese_Taiwan_Stroke_CI_AS does: without regard to case or width, and
# without the trailing spaces (PostgreSQL's bpchar ignores them in
# comparisons, and keeps them in the value when it has no length of its own).
# A varchar(n) holds n Big5 bytes and refuses more (8152), an nvarchar(n) n
# characters.
COLLATION_SQL = 'tds."Chinese_Taiwan_Stroke_CI_AS"'
TOO_LONG_CONSTRAINT = "tds_too_long"

# The domains behind SQL Server types PostgreSQL does not have (or names otherwise).
DOMAIN_BASE = {
    "varchar": lambda n: "bpchar collate %s constraint %s check (tds.big5_length(value) <= %d)"
                         % (COLLATION_SQL, TOO_LONG_CONSTRAINT, n or 1),
    "nvarchar": lambda n: "bpchar collate %s constraint %s check (char_length(value) <= %d)"
                          % (COLLATION_SQL, TOO_LONG_CONSTRAINT, n) if n else "text collate %s" % COLLATION_SQL,
    "nchar": lambda n: "char(%d)" % (n or 1),
    "tinyint": lambda n: "smallint check (value between 0 and 255)",
    "bit": lambda n: "smallint check (value in (0, 1))",
    "money": lambda n: "numeric(19,4)",
    "smallmoney": lambda n: "numeric(10,4)",
    "smalldatetime": lambda n: "timestamp(0)",
    "datetime": lambda n: "timestamp(6)",
    # A row version (timestamp in T-SQL): eight bytes the server gives each row.
    "rowversion": lambda n: "bytea default int8send(nextval('tds.rowversion'))",
}

# What the domains and the sessions rely on, made once per database.
SUPPORT_DDL = (
    "create schema if not exists tds",
    "create collation if not exists %s (provider = icu, "
    "locale = 'zh-Hant-u-co-stroke-kr-latn-hani-ks-level2', deterministic = false)" % COLLATION_SQL,
    # Big5 bytes: one for ASCII, two for every other character.
    "create or replace function tds.big5_length(v text) returns int language sql immutable strict as "
    "$$ select length(v) + length(regexp_replace(v, '[\x01-\x7f]', '', 'g')) $$",
    "create sequence if not exists tds.rowversion",
)


def domain_type(name, version=0x74):
    m = DOMAIN_RE.match(name)
    if not m:
        return None
    kind, n = m.group(1), int(m.group(2)) if m.group(2) else 0
    if kind == "nvarchar":
        return nvarchar_type(n) if n else long_text_type(version, wide=True)
    if kind == "nchar":
        return nvarchar_type(n or 1, fixed=True)
    if kind == "varchar":
        return varchar_type(n or 8000)
    return {"bit": T_BIT, "tinyint": T_TINYINT, "money": T_MONEY, "smallmoney": T_SMALLMONEY,
            "smalldatetime": T_SMALLDATETIME, "datetime": T_DATETIME, "rowversion": T_ROWVERSION}[kind]


# --- T-SQL to PostgreSQL ---------------------------------------------------

PARAM_MARK = "\x01"


def _type_node(sql):
    return exp.Var(this=sql)


def _is_text(node):
    if isinstance(node, exp.Literal):
        return node.is_string
    if isinstance(node, (exp.National, exp.DPipe)):
        return True
    if isinstance(node, exp.Cast):
        return node.to.this in (exp.DataType.Type.VARCHAR, exp.DataType.Type.NVARCHAR, exp.DataType.Type.CHAR,
                                exp.DataType.Type.NCHAR, exp.DataType.Type.TEXT)
    if isinstance(node, exp.Add):
        return _is_text(node.this) or _is_text(node.expression)
    return False


# A date written with its year first and the rest in the session's order
# (DATEFORMAT, or the language's): under dmy or ydm, '2005-02-01 10:00' is the
# 2nd of January, and '2005-02-15' is no date at all. 'YYYYMMDD' and ISO 8601
# with its T read the same under every setting.
YEAR_FIRST_RE = re.compile(r"^\s*(\d{4})([-/.])(\d{1,2})\2(\d{1,2})(\s+\d{1,2}:\d{2}(?::\d{2}(?:\.\d+)?)?)?\s*$")


class OutOfRangeDate(Exception):
    pass


def _date_literal(text, dateformat):
    m = YEAR_FIRST_RE.match(text)
    if not m or dateformat.index("d") > dateformat.index("m"):
        return None
    year, day, month = int(m.group(1)), int(m.group(3)), int(m.group(4))
    try:
        datetime.date(year, month, day)
    except ValueError:
        raise OutOfRangeDate(text)
    return "%04d-%02d-%02d%s" % (year, month, day, m.group(5) or "")


def _rewrite(node, domains, dateformat="mdy"):
    """Adjusts a parsed T-SQL tree for PostgreSQL; notes the domains it uses."""
    if isinstance(node, exp.Literal) and node.is_string:
        read = _date_literal(node.this, dateformat)
        if read is not None:
            return exp.Literal.string(read)
        return node
    if isinstance(node, exp.Like):
        # PostgreSQL's LIKE refuses the collation's nondeterministic
        # comparison: ILIKE on the plain text ignores case as it does.
        inner = node.this.transform(lambda n: _rewrite(n, domains, dateformat), copy=False)
        text = exp.Collate(this=exp.Cast(this=inner, to=exp.DataType.build("text")),
                           expression=exp.Identifier(this="default", quoted=True))
        return exp.ILike(this=text, expression=node.expression.transform(
            lambda n: _rewrite(n, domains, dateformat), copy=False))
    if isinstance(node, exp.Identifier):
        name = node.this
        if isinstance(name, str) and not name.startswith("@"):
            node.set("this", name.lower())
        return node
    if isinstance(node, exp.Column) and isinstance(node.this, exp.Identifier) and not node.table:
        name = node.this.this
        if isinstance(name, str) and name.startswith("@") and not name.startswith("@@"):
            return exp.Var(this=PARAM_MARK + name[1:].lower() + PARAM_MARK)
        return node
    if isinstance(node, exp.Add) and (_is_text(node.this) or _is_text(node.expression)):
        return exp.DPipe(this=node.this, expression=node.expression)
    if isinstance(node, exp.Cast) and node.to.this == exp.DataType.Type.DATETIME:
        # A conversion to datetime lands on its 1/300 s ticks.
        domains.add("datetime")
        inner = node.this.transform(lambda n: _rewrite(n, domains, dateformat), copy=False)
        return exp.Anonymous(this="tds.datetime_ticks",
                             expressions=[exp.Cast(this=inner, to=exp.DataType.build("timestamp"))])
    if isinstance(node, exp.DataType):
        t = node.this
        args = [e.sql() for e in node.expressions]
        T = exp.DataType.Type
        n = args[0] if args else ""
        dom = None
        column = isinstance(node.parent, exp.ColumnDef)
        if t == T.VARCHAR and column and (not n or n.isdigit()):
            dom = "varchar(%s)" % (n or 1)
        elif t == T.NVARCHAR and not column:
            return _type_node("varchar(%s)" % n if n and n.isdigit() else "text")
        elif t == T.NVARCHAR:
            dom = "nvarchar(%s)" % n if n and n.isdigit() else "nvarchar"
        elif t == T.NCHAR:
            dom = "nchar(%s)" % (n or 1)
        elif t == T.TINYINT:
            dom = "tinyint"
        elif t == T.BOOLEAN:
            dom = "bit"
        elif t == T.MONEY:
            dom = "money"
        elif t == T.SMALLMONEY:
            dom = "smallmoney"
        elif t == T.TIMESTAMPTZ:  # smalldatetime, renamed before parsing
            dom = "smalldatetime"
        elif t == T.FLOAT:
            return _type_node("real" if n and n.isdigit() and int(n) <= 24 else "double precision")
        elif t == T.DATETIME:
            dom = "datetime"
        elif t == T.TIMESTAMP:  # datetime2, renamed before parsing
            return _type_node("timestamp")
        elif t == T.ROWVERSION:
            dom = "rowversion"
        if dom:
            domains.add(dom)
            return _type_node('tds."%s"' % dom)
    return node


def _reads_rows(tree):
    """Whether a statement is a plain read of table rows, which under SQL
    Server's READ COMMITTED waits for rows another session has written and
    not committed: PostgreSQL's readers do not wait, so such a read takes a
    share lock on its rows (FOR SHARE), which waits for the writer as SQL
    Server's shared lock does. Reads PostgreSQL cannot lock so (aggregates,
    DISTINCT, outer joins, set operations) are left as they are."""
    if not isinstance(tree, exp.Select) or not tree.args.get("from"):
        return False
    if tree.args.get("group") or tree.args.get("distinct") or tree.args.get("locks"):
        return False
    if tree.find(exp.AggFunc) or tree.find(exp.Window) or tree.find(exp.Union):
        return False
    for join in tree.args.get("joins") or []:
        if join.side:
            return False
    for table in tree.find_all(exp.Table):
        schema = table.args.get("db")
        if schema is not None and schema.name.lower() in ("pg_catalog", "information_schema", "sys"):
            return False
    return True


SMALLDATETIME_RE = re.compile(r"\bsmalldatetime\b", re.I)
ROWVERSION_RE = re.compile(r"\b(?:timestamp|rowversion)\b", re.I)
RE_CREATE_OR_ALTER_TABLE = re.compile(r"\s*(?:create|alter)\s+table\b", re.I)
DATETIME2_RE = re.compile(r"\bdatetime2\b(\s*\(\s*\d+\s*\))?", re.I)
REAL_RE = re.compile(r"\breal\b", re.I)
PARAM_FIX_RE = re.compile(PARAM_MARK + r"(\w+)" + PARAM_MARK)
_translations = {}
_translations_lock = threading.Lock()


def translate(tsql, dateformat="mdy"):
    """PostgreSQL statements (with %(name)s parameters) and needed domains;
    dateformat is the session's order of day, month and year."""
    key = (tsql, dateformat)
    with _translations_lock:
        hit = _translations.get(key)
    if hit is not None:
        return hit
    domains = set()
    src = REAL_RE.sub("float(24)", SMALLDATETIME_RE.sub("datetimeoffset", tsql))
    if RE_CREATE_OR_ALTER_TABLE.match(src):
        src = ROWVERSION_RE.sub("rowversion", src)  # a timestamp column is a row version
    src = DATETIME2_RE.sub("timestamp", src)  # the parser takes datetime2 for datetime
    try:
        trees = [t for t in sqlglot.parse(src, read="tsql") if t is not None]
        out, shares = [], []
        for tree in trees:
            tree = tree.transform(lambda n: _rewrite(n, domains, dateformat), copy=False)
            out.append(tree.sql(dialect="postgres"))
            shares.append(_reads_rows(tree))
    except OutOfRangeDate:
        raise SqlError(242, "The conversion of a varchar data type to a datetime data type resulted in an "
                            "out-of-range value.")
    except Exception:
        # Something the translator cannot read: PostgreSQL may still take it.
        out = [re.sub(r"@(\w+)", lambda m: PARAM_MARK + m.group(1).lower() + PARAM_MARK, tsql)]
        shares = [False]
    statements = []
    for s, share in zip(out, shares):
        ddl = bool(re.match(r"\s*(create|alter|drop)\b", s, re.I))
        # psycopg2 reads % only when given parameters.
        if PARAM_FIX_RE.search(s):
            s = PARAM_FIX_RE.sub(lambda m: "%%(%s)s" % m.group(1), s.replace("%", "%%"))
        statements.append((s, ddl, share))
    result = (statements, frozenset(domains))
    with _translations_lock:
        if len(_translations) > 5000:
            _translations.clear()
        _translations[key] = result
    return result


# SQL Server's datetime holds 1/300 s ticks: .001 is stored as .000, .997 as
# .99666..., kept here to the microsecond. A conversion to datetime rounds to
# the nearest tick, and so does a trigger on the datetime columns of every
# table created through this server; a datetime parameter comes as ticks.
DATETIME_FUNCTIONS = (
    "create or replace function tds.datetime_ticks(v timestamp) returns timestamp "
    "language sql immutable as $$ select date_trunc('day', v) + "
    "round(round(extract(epoch from v - date_trunc('day', v)) * 300) * 1000000 / 300.0) "
    "* interval '1 microsecond' $$",
    "create or replace function tds.datetime_ticks_row() returns trigger language plpgsql as $$ "
    "declare c text; r jsonb := '{}'; begin "
    "foreach c in array tg_argv loop "
    "r := r || jsonb_build_object(c, tds.datetime_ticks((to_jsonb(new) ->> c)::timestamp)); end loop; "
    "new := jsonb_populate_record(new, r); return new; end $$",
)

RE_CREATE_TABLE = re.compile(r"\s*create\s+table\b", re.I)


# --- PostgreSQL errors as SQL Server errors --------------------------------

def _quoted(msg):
    m = re.search(r'"([^"]*)"', msg)
    return m.group(1) if m else "?"


def map_pg_error(e):
    code = getattr(e, "pgcode", None) or ""
    msg = (getattr(e, "pgerror", None) or str(e)).strip()
    first = msg.splitlines()[0] if msg else ""
    first = re.sub(r"^(ERROR|FATAL):\s*", "", first)
    if code == "42P01":
        return SqlError(208, "Invalid object name '%s'." % _quoted(first))
    if code == "42703":
        return SqlError(207, "Invalid column name '%s'." % _quoted(first))
    if code == "42601":
        m = re.search(r'at or near "([^"]*)"', first)
        return SqlError(102, "Incorrect syntax near '%s'." % (m.group(1) if m else first), klass=15)
    if code == "23514" and TOO_LONG_CONSTRAINT in first:
        return SqlError(8152, "String or binary data would be truncated.")
    if code in ("23503", "23514"):
        return SqlError(547, "The statement conflicted with the constraint. %s" % first)
    if code == "23505":
        return SqlError(2627, "Violation of PRIMARY KEY constraint. %s" % first, klass=14)
    if code == "23502":
        return SqlError(515, "Cannot insert the value NULL into column '%s'; column does not allow nulls. "
                             "INSERT fails." % _quoted(first))
    if code == "55P03":
        return SqlError(1222, "Lock request time out period exceeded.")
    if code == "40P01":
        return SqlError(1205, "Transaction (Process ID %d) was deadlocked on lock resources with another process "
                              "and has been chosen as the deadlock victim. Rerun the transaction." % os.getpid(),
                        klass=13, fatal_tran=True)
    if code == "22001":
        return SqlError(8152, "String or binary data would be truncated.")
    if code == "22012":
        return SqlError(8134, "Divide by zero error encountered.")
    # Conversion errors end the transaction on SQL Server, as a deadlock does.
    if code in ("22P02", "22007", "22008"):
        if re.search(r"type (integer|smallint|bigint)\b", first):
            return SqlError(245, "Conversion failed when converting the varchar value to data type int. %s" % first,
                            fatal_tran=True)
        if re.search(r"type (numeric|real|double precision)\b", first):
            return SqlError(8114, "Error converting data type varchar to numeric. %s" % first, fatal_tran=True)
        return SqlError(241, "Conversion failed when converting date and/or time from character string. %s" % first,
                        fatal_tran=True)
    if code == "P0001":
        # A trigger's ROLLBACK TRANSACTION, as a PostgreSQL trigger says it:
        # RAISE EXCEPTION 'ROLLBACK ...' ends the transaction and the batch.
        if first.upper().startswith("ROLLBACK"):
            return SqlError(3609, "The transaction ended in the trigger. The batch has been aborted.", fatal_tran=True)
        return SqlError(50000, first)
    return SqlError(50000, first or "error")


# --- reading client messages ---------------------------------------------

class Reader:
    def __init__(self, data, pos=0):
        self.d, self.p = data, pos

    def take(self, n):
        if self.p + n > len(self.d):
            raise ValueError("message too short")
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def b_varchar(self):
        return self.take(2 * self.u8()).decode("utf-16-le")

    def more(self):
        return self.p < len(self.d)


def _charset_of(collation):
    lcid = collation[0] | collation[1] << 8 | (collation[2] & 0x0F) << 16
    sortid = collation[4]
    if lcid == 0x0404 or sortid in (0xD1, 0xD2, 0xD3):
        return "cp950"
    if lcid in (0x0804,):
        return "gbk"
    if lcid in (0x0411,):
        return "cp932"
    return "cp1252" if sortid != 0 or lcid in (0x0409, 0x0809) else "cp950"


def _decode_text(raw, collation):
    charset = _charset_of(collation)
    return big5_decode(raw) if charset == "cp950" else raw.decode(charset, "replace")


def _plp(r):
    total = struct.unpack("<Q", r.take(8))[0]
    if total == 0xFFFFFFFFFFFFFFFF:
        return None
    parts = []
    while True:
        n = r.u32()
        if n == 0:
            break
        parts.append(r.take(n))
    return b"".join(parts)


def _dec(sign, mag, scale):
    n = int.from_bytes(mag, "little")
    d = decimal.Decimal(n).scaleb(-scale)
    return d if sign else -d


def read_typed_value(r):
    """TYPE_INFO then the value, as Python, for an RPC parameter."""
    t = r.u8()
    fixed = {0x30: (1, "u"), 0x32: (1, "bit"), 0x34: (2, "i"), 0x38: (4, "i"), 0x7F: (8, "i"),
             0x3B: (4, "f4"), 0x3E: (8, "f8"), 0x3C: (8, "m8"), 0x7A: (4, "m4"),
             0x3D: (8, "dt8"), 0x3A: (4, "dt4")}
    if t == 0x1F:  # null type
        return None
    if t in fixed:
        size, kind = fixed[t]
        return _fixed_value(r.take(size), kind)
    if t in (0x26, 0x68, 0x6D, 0x6E, 0x6F, 0x24):
        r.u8()  # max length
        n = r.u8()
        if n == 0:
            return None
        raw = r.take(n)
        if t == 0x26:
            return int.from_bytes(raw, "little", signed=n != 1)
        if t == 0x68:
            return raw[0] != 0
        if t == 0x6D:
            return _fixed_value(raw, "f%d" % n)
        if t == 0x6E:
            return _fixed_value(raw, "m%d" % n)
        if t == 0x6F:
            return _fixed_value(raw, "dt%d" % n)
        return raw.hex()
    if t in (0x6A, 0x6C, 0x37, 0x3F):
        r.u8()
        r.u8()
        scale = r.u8()
        n = r.u8()
        if n == 0:
            return None
        raw = r.take(n)
        return _dec(raw[0], raw[1:], scale)
    if t == 0x28:  # date
        n = r.u8()
        if n == 0:
            return None
        return EPOCH_DATE.replace(year=1) + datetime.timedelta(days=int.from_bytes(r.take(3), "little"))
    if t in (0x29, 0x2A, 0x2B):  # time, datetime2, datetimeoffset
        scale = r.u8()
        n = r.u8()
        if n == 0:
            return None
        raw = r.take(n)
        tlen = 3 if scale <= 2 else 4 if scale <= 4 else 5
        units = int.from_bytes(raw[:tlen], "little")
        tm = datetime.timedelta(microseconds=units * 10 ** 6 // 10 ** scale)
        if t == 0x29:
            return (datetime.datetime(1900, 1, 1) + tm).time()
        days = int.from_bytes(raw[tlen:tlen + 3], "little")
        return datetime.datetime(1, 1, 1) + datetime.timedelta(days=days) + tm
    if t in (0xA7, 0xAF, 0xE7, 0xEF):
        maxlen = r.u16()
        coll = r.take(5)
        wide = t in (0xE7, 0xEF)
        if maxlen == 0xFFFF:
            raw = _plp(r)
        else:
            n = r.u16()
            raw = None if n == 0xFFFF else r.take(n)
        if raw is None:
            return None
        return raw.decode("utf-16-le") if wide else _decode_text(raw, coll)
    if t in (0xA5, 0xAD):
        maxlen = r.u16()
        if maxlen == 0xFFFF:
            return _plp(r)
        n = r.u16()
        return None if n == 0xFFFF else r.take(n)
    if t in (0x23, 0x63, 0x22):  # text, ntext, image
        r.u32()
        coll = r.take(5) if t != 0x22 else None
        n = r.u32()
        if n == 0xFFFFFFFF:
            return None
        raw = r.take(n)
        if t == 0x63:
            return raw.decode("utf-16-le")
        if t == 0x23:
            return _decode_text(raw, coll)
        return raw
    raise SqlError(8016, "The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is "
                         "incorrect. Parameter has an unknown data type 0x%02X." % t)


def _fixed_value(raw, kind):
    if kind == "u":
        return raw[0]
    if kind == "bit":
        return raw[0] != 0
    if kind == "i":
        return int.from_bytes(raw, "little", signed=True)
    if kind == "f4":
        return struct.unpack("<f", raw)[0]
    if kind == "f8":
        return struct.unpack("<d", raw)[0]
    if kind == "m8":
        hi, lo = struct.unpack("<iI", raw)
        return decimal.Decimal((hi << 32) | lo) / 10000
    if kind == "m4":
        return decimal.Decimal(struct.unpack("<i", raw)[0]) / 10000
    if kind == "dt8":
        days, ticks = struct.unpack("<iI", raw)
        return EPOCH + datetime.timedelta(days=days, microseconds=(ticks * 10000 + 1) // 3)
    if kind == "dt4":
        days, minutes = struct.unpack("<HH", raw)
        return EPOCH + datetime.timedelta(days=days, minutes=minutes)
    raise ValueError(kind)


# --- session statements --------------------------------------------------

RE_SET = re.compile(r"\s*SET\s+(\w+)(?:\s+([^\s;]+))?\s*;?", re.I)
RE_TRANCOUNT = re.compile(
    r"\s*IF\s+@@TRANCOUNT\s*>\s*0\s+(COMMIT|ROLLBACK)(?:\s+TRAN(?:SACTION)?)?"
    r"(\s+BEGIN\s+TRAN(?:SACTION)?)?\s*;?", re.I)
RE_BEGIN = re.compile(r"\s*BEGIN\s+TRAN(?:SACTION)?(?:\s+(?!\b(?:SELECT|INSERT|UPDATE|DELETE|SET|IF|COMMIT|ROLLBACK)\b)\w+)?\s*;?", re.I)
RE_END = re.compile(r"\s*(COMMIT|ROLLBACK)(?:\s+(?:TRAN(?:SACTION)?|WORK))?(?:\s+(?!\b(?:SELECT|INSERT|UPDATE|DELETE|SET|IF|BEGIN|COMMIT|ROLLBACK)\b)\w+)?\s*;?", re.I)
RE_ATATSELECT = re.compile(r"\s*SELECT\s+(@@\w+(?:\s*,\s*@@\w+)*)\s*;?", re.I)
RE_USE = re.compile(r"\s*USE\s+\[?(\w+)\]?\s*;?", re.I)
RE_EXEC = re.compile(r"\s*EXEC(?:UTE)?\s+(?:\w+\.)*\[?(sp_\w+)\]?\s*(.*)", re.I | re.S)


# Words that begin a statement: at the start of a line (outside brackets,
# quotes and comments) they end the statement before, as SQL Server reads a
# batch whose statements are not ended with ';'.
STATEMENT_START_RE = re.compile(
    r"(?:SELECT|INSERT|UPDATE|DELETE|BEGIN|COMMIT|ROLLBACK|SAVE|SET|IF|EXEC|EXECUTE|CREATE|DROP|ALTER|"
    r"DECLARE|USE|TRUNCATE|PRINT|RAISERROR|RETURN|WHILE|GRANT)\b", re.I)


def _starts_statement(text, i, current):
    """Whether a line beginning at text[i] starts a new statement after current."""
    m = STATEMENT_START_RE.match(text, i)
    if not m or not current.strip():
        return False
    word = m.group(0).upper()
    head = current.lstrip().split(None, 1)[0].upper() if current.strip() else ""
    last = current.rstrip().rsplit(None, 1)[-1].upper()
    if head == "IF" or last in ("UNION", "ALL", "EXCEPT", "INTERSECT", "AS"):
        return False
    if word == "SELECT" and head == "INSERT" and not re.search(r"\b(?:VALUES|SELECT)\b", current, re.I):
        return False
    if word == "SET" and head == "UPDATE" and not re.search(r"\bSET\b", current, re.I):
        return False
    if head in ("BEGIN", "COMMIT", "ROLLBACK") and word in ("TRAN", "TRANSACTION"):
        return False
    return True


def split_batch(text):
    """Cuts a batch into statements at top-level semicolons, and at the start
    of a line that begins another statement."""
    parts, cur, i, n, q, depth = [], [], 0, len(text), None, 0
    while i < n:
        c = text[i]
        if q == "\n" and c == "\n":
            q = None
            continue  # the line's end is read as any other
        if q == "\n" or q == "*/":
            cur.append(c)
            if q == "*/" and text.startswith(q, i):
                if q == "*/":
                    cur.append("/")
                    i += 1
                q = None
        elif q:
            cur.append(c)
            if c == q:
                if i + 1 < n and text[i + 1] == q:
                    cur.append(q)
                    i += 1
                else:
                    q = None
        elif c in "'\"":
            q = c
            cur.append(c)
        elif c == "[":
            q = "]"
            cur.append(c)
        elif text.startswith("--", i) or text.startswith("/*", i):
            q = "\n" if c == "-" else "*/"
            cur.append(text[i:i + 2])
            i += 1
        elif c == "(":
            depth += 1
            cur.append(c)
        elif c == ")":
            depth = max(0, depth - 1)
            cur.append(c)
        elif c == ";" and depth == 0:
            parts.append("".join(cur))
            cur = []
        elif c == "\n" and depth == 0:
            j = i + 1
            while j < n and text[j] in " \t\r":
                j += 1
            if _starts_statement(text, j, "".join(cur)):
                parts.append("".join(cur))
                cur = []
            else:
                cur.append(c)
        else:
            cur.append(c)
        i += 1
    parts.append("".join(cur))
    return [p for p in parts if p.strip()]



# --- encryption: TLS inside PRELOGIN packets ---------------------------------
#
# A SQL Server with a certificate (every one since 2005 makes itself one)
# answers the client's PRELOGIN ENCRYPTION option and then runs the TLS
# handshake with its records carried in PRELOGIN packets. Afterwards TLS
# records go straight over the socket with the TDS packets inside them: for
# the login packet alone when both sides answered ENCRYPT_OFF, for the whole
# connection when either asked for encryption.

ENCRYPT_OFF, ENCRYPT_ON, ENCRYPT_NOT_SUP, ENCRYPT_REQ = 0, 1, 2, 3
ENCRYPTION_SETTINGS = ("off", "on", "required", "not-supported")
TLS_VERSIONS = ("1.0", "1.2", "1.3")


def prelogin_options(payload):
    """The options of a PRELOGIN message: {token: data}."""
    options, i = {}, 0
    while i < len(payload) and payload[i] != 0xFF:
        if i + 5 > len(payload):
            break
        token, off, length = struct.unpack(">BHH", payload[i:i + 5])
        options[token] = payload[off:off + length]
        i += 5
    return options


def encryption_answer(setting, client):
    """The server's ENCRYPTION answer to the client's, as SQL Server gives it."""
    if setting == "not-supported":
        return ENCRYPT_NOT_SUP
    if setting == "on":
        return ENCRYPT_ON
    if setting == "required":
        return ENCRYPT_REQ
    # A server with a certificate that does not force encryption.
    if client in (ENCRYPT_ON, ENCRYPT_REQ):
        return ENCRYPT_ON
    if client == ENCRYPT_NOT_SUP:
        return ENCRYPT_NOT_SUP
    return ENCRYPT_OFF


def make_tls_context(tls_max, folder):
    """A server context with a self-signed certificate made now. A TLS 1.0
    server gets what such old servers have: a 1024-bit key signed with SHA-1."""
    import ssl
    import subprocess
    old = tls_max == "1.0"
    key, cert = os.path.join(folder, "server.key"), os.path.join(folder, "server.crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:1024" if old else "rsa:2048", "-sha1" if old else "-sha256",
                    "-nodes", "-days", "3650", "-subj", "/CN=" + SERVER_NAME, "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if old:
        # OpenSSL 3 allows TLS 1.0, SHA-1 and short keys only at security level 0.
        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        ctx.minimum_version = ssl.TLSVersion.TLSv1
    ctx.maximum_version = {"1.0": ssl.TLSVersion.TLSv1, "1.2": ssl.TLSVersion.TLSv1_2,
                           "1.3": ssl.TLSVersion.TLSv1_3}[tls_max]
    ctx.load_cert_chain(cert, key)
    # A session ticket sent after the handshake would land among the
    # plain-text replies of a connection that encrypted its login alone.
    ctx.num_tickets = 0
    os.unlink(key)
    return ctx


class TlsSocket:
    """The socket's stand-in while TLS is on: recv and sendall as a socket's."""

    def __init__(self, sock, ctx):
        import ssl
        self.ssl = ssl
        self.raw = sock
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.obj = ctx.wrap_bio(self.incoming, self.outgoing, server_side=True)
        self.lock = threading.Lock()

    def handshake(self, read_packet, send_packet):
        """Runs the handshake on TDS packets: read_packet() gives one packet's
        payload, send_packet(bytes) sends bytes as PRELOGIN packets."""
        while True:
            try:
                self.obj.do_handshake()
                done = True
            except self.ssl.SSLWantReadError:
                done = False
            pending = self.outgoing.read()
            if pending:
                send_packet(pending)
            if done:
                return
            self.incoming.write(read_packet())

    def recv(self, n):
        while True:
            with self.lock:
                try:
                    data = self.obj.read(n)
                    self._flush()
                    return data
                except self.ssl.SSLWantReadError:
                    pass
                except self.ssl.SSLZeroReturnError:
                    return b""
            raw = self.raw.recv(65536)
            if not raw:
                return b""
            with self.lock:
                self.incoming.write(raw)

    def sendall(self, data):
        with self.lock:
            self.obj.write(data)
            self._flush()

    def _flush(self):
        pending = self.outgoing.read()
        if pending:
            self.raw.sendall(pending)

    def close(self):
        self.raw.close()

    def shutdown(self, how):
        self.raw.shutdown(how)



# --- SQL Server Browser: the lookup of a named instance ---------------------
#
# A client that connects to "host\INSTANCE" first asks UDP port 1434 of the
# host for the instance's TCP port (SSRP): CLNT_UCAST_INST (0x04) with the
# instance's name gets SVR_RESP (0x05) with the instance's "key;value;" list,
# CLNT_UCAST_EX (0x03) and CLNT_BCAST_EX (0x02) get every instance's. A name
# the host does not have gets no answer at all.

SSRP_BCAST_EX, SSRP_UCAST_EX, SSRP_UCAST_INST, SSRP_SVR_RESP = 0x02, 0x03, 0x04, 0x05


def browser_socket(address, port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, port))
    return sock


def serve_browser(sock, instance, tcp_port):
    entry = ("ServerName;%s;InstanceName;%s;IsClustered;No;Version;15.0.2000.5;tcp;%d;;"
             % (SERVER_NAME, instance, tcp_port)).encode("ascii")
    reply = bytes([SSRP_SVR_RESP]) + struct.pack("<H", len(entry)) + entry
    while True:
        data, peer = sock.recvfrom(2048)
        if not data:
            continue
        if data[0] == SSRP_UCAST_INST:
            name = data[1:].split(b"\0")[0].decode("ascii", "replace")
            if name.lower() != instance.lower():
                continue
        elif data[0] not in (SSRP_BCAST_EX, SSRP_UCAST_EX):
            continue
        sock.sendto(reply, peer)


# --- a connection ----------------------------------------------------------

class Output:
    """Tokens of one reply."""

    def __init__(self, session):
        self.s = session
        self.parts = []
        self.dones = []  # indexes of DONE tokens, to set the MORE bit

    def add(self, b):
        self.parts.append(b)

    def done(self, token, status, count, curcmd=0xC1):
        self.dones.append(len(self.parts))
        if self.s.wide_counts:
            self.parts.append(struct.pack("<BHHQ", token, status, curcmd, count))
        else:
            self.parts.append(struct.pack("<BHHI", token, status, curcmd, count & 0xFFFFFFFF))

    def message(self, number, text, klass, state=1, info=False, proc=""):
        body = struct.pack("<iBB", number, state, klass) + us_varchar(text) + b_varchar(SERVER_NAME) + b_varchar(proc)
        body += struct.pack("<I", 1) if self.s.wide_counts else struct.pack("<H", 1)
        self.add(bytes([0xAB if info else 0xAA]) + struct.pack("<H", len(body)) + body)

    def envchange(self, kind, new, old):
        body = bytes([kind]) + new + old
        self.add(b"\xe3" + struct.pack("<H", len(body)) + body)

    def finish(self):
        """The bytes, with MORE set on every DONE but the last of the reply."""
        for i in self.dones[:-1]:
            b = bytearray(self.parts[i])
            b[1] |= DONE_MORE
            self.parts[i] = bytes(b)
        return b"".join(self.parts)


class Session:
    def __init__(self, sock, cfg):
        self.sock, self.cfg = sock, cfg
        self.pg = None
        self.packet_size = 4096
        self.version = 0x74
        self.wide_counts = True
        self.lock = threading.Lock()
        self.busy = False
        self.attention = False
        self.trancount = 0
        self.implicit = False
        # "user options" of the server may turn NOCOUNT on for every session.
        self.nocount = cfg.nocount
        self.xact_abort = False
        self.language, self.dateformat = DEFAULT_LANGUAGE, LANGUAGES[DEFAULT_LANGUAGE]
        self.tran_id = 0
        self.prepared = {}
        self.next_handle = 1
        self.work = threading.Condition()
        self.request = None
        self.closed = False

    # packets
    def recv_exact(self, n):
        buf = bytearray()
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise ConnectionError("client went away")
            buf += chunk
        return bytes(buf)

    def recv_packet(self):
        head = self.recv_exact(8)
        t, status, length = head[0], head[1], struct.unpack(">H", head[2:4])[0]
        return t, status, self.recv_exact(length - 8)

    def recv_message(self):
        kind, payload = None, bytearray()
        while True:
            t, status, data = self.recv_packet()
            if kind is None:
                kind = t
            payload += data
            if status & 0x01:
                return kind, bytes(payload)

    def send_message(self, kind, payload):
        room = self.packet_size - 8
        out = []
        pos, packet_id = 0, 1
        while True:
            chunk = payload[pos:pos + room]
            pos += len(chunk)
            last = pos >= len(payload)
            out.append(struct.pack(">BBHHBB", kind, 1 if last else 0, len(chunk) + 8, 0, packet_id & 0xFF, 0) + chunk)
            packet_id += 1
            if last:
                break
        self.sock.sendall(b"".join(out))

    # start
    def run(self):
        worker = None
        try:
            if not self.handshake():
                return
            worker = threading.Thread(target=self.work_loop, daemon=True)
            worker.start()
            while True:
                kind, payload = self.recv_message()
                if kind == PKT_ATTN:
                    self.on_attention()
                    continue
                with self.work:
                    self.busy = True
                    self.request = (kind, payload)
                    self.work.notify()
        except (ConnectionError, OSError):
            pass
        finally:
            with self.work:
                self.closed = True
                self.work.notify()
            if worker:
                worker.join(timeout=5)
            try:
                self.sock.close()
            except OSError:
                pass
            if self.pg is not None:
                try:
                    self.pg.close()
                except Exception:
                    pass

    def handshake(self):
        kind, payload = self.recv_message()
        # A client that sends no PRELOGIN (TDS 7.0 and older) cannot encrypt.
        answer = encryption_answer(self.cfg.encryption, ENCRYPT_NOT_SUP)
        if kind == PKT_PRELOGIN:
            client = prelogin_options(payload).get(1, b"")
            answer = encryption_answer(self.cfg.encryption, client[0] if client else ENCRYPT_NOT_SUP)
            self.send_message(PKT_REPLY, self.prelogin_reply(answer))
            kind, status, payload = self.recv_packet()
            if kind == PKT_PRELOGIN and answer != ENCRYPT_NOT_SUP:
                self.start_tls(payload)
                kind, payload = self.recv_message()
                if answer == ENCRYPT_OFF:
                    self.sock = self.sock.raw  # the login alone was to be encrypted
            else:
                while not status & 0x01:
                    _, status, more = self.recv_packet()
                    payload += more
        if kind != PKT_LOGIN7:
            return False
        if answer in (ENCRYPT_ON, ENCRYPT_REQ) and not isinstance(self.sock, TlsSocket):
            return False  # a login in plain text to a server that requires encryption
        out = Output(self)
        ok = self.login(payload, out)
        self.send_message(PKT_REPLY, out.finish())
        return ok

    def start_tls(self, first):
        tls = TlsSocket(self.sock, self.cfg.tls_context)
        pending = [first]

        def read_packet():
            if pending:
                return pending.pop()
            # A client that takes the handshake for done while the server
            # still waits for its last message sends TLS records bare: no
            # packet to wait for the rest of.
            head = self.recv_exact(8)
            if head[0] != PKT_PRELOGIN:
                raise ConnectionError("the TLS handshake ended without the client's last message")
            return self.recv_exact(struct.unpack(">H", head[2:4])[0] - 8)

        tls.handshake(read_packet, lambda data: self.send_message(PKT_PRELOGIN, data))
        self.sock = tls

    def prelogin_reply(self, encryption):
        options = [(0, bytes([15, 0, 0x07, 0xD0, 0, 0])), (1, bytes([encryption])), (2, b"\x00"), (3, b""),
                   (4, b"\x00")]
        head_len = 5 * len(options) + 1
        head, body = b"", b""
        for token, data in options:
            head += struct.pack(">BHH", token, head_len + len(body), len(data))
            body += data
        return head + b"\xff" + body

    def login(self, p, out):
        r = Reader(p)
        r.take(4)
        client_version = struct.unpack("<I", r.take(4))[0]
        packet_size = r.u32()
        r.take(12)
        flags1, flags2, type_flags, flags3 = r.take(4)
        r.take(8)

        def field(offset):
            off, length = struct.unpack("<HH", p[offset:offset + 4])
            return p[off:off + 2 * length]

        user = field(40).decode("utf-16-le")
        pw = bytes(((b ^ 0xA5) >> 4 | ((b ^ 0xA5) & 0x0F) << 4) for b in field(44)).decode("utf-16-le")
        database = field(68).decode("utf-16-le")
        wanted = VERSIONS[self.cfg.tds_version]
        client_major = client_version >> 24 if client_version >> 24 >= 0x70 else client_version & 0xFF
        if client_major < 0x71:
            client_major = 0x71
        major = min(wanted[1], client_major)
        self.version = major
        self.wide_counts = major >= 0x72
        ack_version = [v for v, m in VERSIONS.values() if m == major][0]
        if packet_size >= 512:
            self.packet_size = min(packet_size, 32767)

        if user != self.cfg.login or pw != self.cfg.password:
            out.message(18456, "Login failed for user '%s'." % user, 14, state=1)
            out.done(TOK_DONE, DONE_ERROR, 0, 0)
            return False
        try:
            self.connect_pg(database)
        except LoginRefused:
            out.message(4060, 'Cannot open database "%s" requested by the login. The login failed.' % database, 11)
            out.message(18456, "Login failed for user '%s'." % user, 14, state=1)
            out.done(TOK_DONE, DONE_ERROR, 0, 0)
            return False
        dbname = database or self.cfg.pg_database
        out.envchange(1, b_varchar(dbname), b_varchar("master"))
        out.message(5701, "Changed database context to '%s'." % dbname, 0, info=True)
        out.envchange(7, bytes([5]) + COLLATION, b"\x00")
        out.envchange(2, b_varchar(self.language), b_varchar(""))
        out.message(5703, "Changed language setting to %s." % self.language, 0, info=True)
        body = bytes([1]) + struct.pack(">I", ack_version) + b_varchar("Microsoft SQL Server") + bytes([15, 0, 0x07, 0xD0])
        out.add(b"\xad" + struct.pack("<H", len(body)) + body)
        out.envchange(4, b_varchar(str(self.packet_size)), b_varchar(str(self.packet_size)))
        if major >= 0x74 and flags3 & 0x10:
            out.add(b"\xae\xff")
        out.done(TOK_DONE, DONE_FINAL, 0, 0)
        return True

    def connect_pg(self, database):
        cfg = self.cfg
        target, schema = cfg.pg_database, None
        if database and database.lower() != cfg.pg_database.lower():
            conn = psycopg2.connect(host="127.0.0.1", port=cfg.pg_port, user="postgres", dbname=cfg.pg_database)
            try:
                conn.autocommit = True
                cur = conn.cursor()
                cur.execute("select nspname from pg_namespace where lower(nspname) = lower(%s)", (database,))
                row = cur.fetchone()
                if row:
                    schema = row[0]
                else:
                    cur.execute("select datname from pg_database where lower(datname) = lower(%s) "
                                "and datallowconn", (database,))
                    row = cur.fetchone()
                    if not row:
                        raise LoginRefused()
                    target = row[0]
            finally:
                conn.close()
        try:
            self.pg = psycopg2.connect(host="127.0.0.1", port=cfg.pg_port, user="postgres", dbname=target)
        except psycopg2.OperationalError:
            raise LoginRefused()
        self.pg.autocommit = True
        cur = self.pg.cursor()
        cur.execute("set datestyle to %s", ("ISO, " + self.dateformat.upper(),))
        if schema:
            cur.execute("select set_config('search_path', %s, false)", ('"%s", public' % schema.replace('"', '""'),))
        self.dbkey = target

    # requests
    def work_loop(self):
        while True:
            with self.work:
                while self.request is None and not self.closed:
                    self.work.wait()
                if self.closed:
                    return
                kind, payload = self.request
                self.request = None
            out = Output(self)
            try:
                self.handle(kind, payload, out)
            except SqlError as e:
                out.message(e.number, e.message, e.klass, e.state)
                out.done(TOK_DONE, DONE_ERROR, 0)
            except Exception as e:  # a fault of this server: tell the client, keep the connection
                out.message(50000, "test server: %s: %s" % (type(e).__name__, e), 16)
                out.done(TOK_DONE, DONE_ERROR, 0)
            if self.pg is not None and self.pg.closed:
                # The session behind the connection has ended (killed, the
                # server restarted): SQL Server closes such a connection.
                self.drop()
                return
            with self.lock:
                if self.attention:
                    data = Output(self)
                    data.done(TOK_DONE, DONE_ATTN, 0, 0)
                    payload = data.finish()
                    self.attention = False
                else:
                    payload = out.finish()
                try:
                    self.send_message(PKT_REPLY, payload)
                except OSError:
                    pass
                self.busy = False

    def drop(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def on_attention(self):
        with self.lock:
            if not self.busy:
                out = Output(self)
                out.done(TOK_DONE, DONE_ATTN, 0, 0)
                self.send_message(PKT_REPLY, out.finish())
                return
            self.attention = True
        threading.Thread(target=self.keep_cancelling, daemon=True).start()

    def keep_cancelling(self):
        import time
        for _ in range(200):
            # The cancel goes while the statement is still the attention's:
            # sent after its reply, it would land on the session's next
            # statement (or one of this server's own catalog reads for it).
            with self.lock:
                if not self.busy or not self.attention:
                    return
                try:
                    self.pg.cancel()
                except Exception:
                    pass
            time.sleep(0.05)

    def cancelled(self):
        with self.lock:
            return self.attention

    def skip_headers(self, r):
        if self.version >= 0x72 and len(r.d) >= 4:
            total = struct.unpack("<I", r.d[:4])[0]
            if 4 <= total <= len(r.d):
                r.p = total

    def handle(self, kind, payload, out):
        r = Reader(payload)
        if kind == PKT_SQL:
            self.skip_headers(r)
            text = r.d[r.p:].decode("utf-16-le")
            self.run_batch(text, {}, out, TOK_DONE)
            if not out.dones:
                out.done(TOK_DONE, DONE_FINAL, 0, 0)
        elif kind == PKT_RPC:
            self.skip_headers(r)
            self.rpc(r, out)
        elif kind == PKT_TM:
            self.skip_headers(r)
            self.transaction_manager(r, out)
        else:
            raise SqlError(50000, "unsupported request type %d" % kind)

    # transactions
    @staticmethod
    def no_transaction(commit):
        if commit:
            raise SqlError(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.")
        raise SqlError(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.")

    def tran_descriptor(self):
        return struct.pack("<Q", self.tran_id)

    def begin(self, out):
        if self.trancount == 0:
            self.pg.cursor().execute("begin")
            self.tran_id += 1
            if self.version >= 0x72:
                out.envchange(8, b"\x08" + self.tran_descriptor(), b"\x00")
        self.trancount += 1

    def end(self, commit, out):
        if self.trancount == 0:
            return
        if commit and self.trancount > 1:
            self.trancount -= 1
            return
        cur = self.pg.cursor()
        try:
            cur.execute("commit" if commit else "rollback")
        finally:
            old = self.tran_descriptor()
            self.trancount = 0
            if self.version >= 0x72:
                out.envchange(9 if commit else 10, b"\x00", b"\x08" + old)

    def transaction_manager(self, r, out):
        request = r.u16()
        if request == 5:  # begin
            r.u8()
            self.begin(out)
        elif request in (7, 8):  # commit, rollback
            name_len = r.u8()
            r.take(name_len * 2)
            flags = r.u8() if r.more() else 0
            if self.trancount == 0:
                self.no_transaction(request == 7)
            self.end(request == 7, out)
            if flags & 0x01:
                if r.more():
                    r.u8()
                self.begin(out)
        else:
            pass  # enlist and friends: nothing to do here
        out.done(TOK_DONE, DONE_FINAL, 0, 0)

    # batches
    def run_batch(self, text, params, out, done_token):
        """Runs the statements of a batch; returns the number of the last
        statement error it went on after (0 for none). An error that ends
        the batch passes as SqlError."""
        pending = split_batch(text)
        failed = 0
        while pending:
            stmt = pending.pop(0)
            try:
                rest = self.run_statement(stmt, params, out, done_token)
            except SqlError as e:
                # SQL Server goes on with the next statement of a batch after
                # a statement's error; any other error, an error that ends
                # the transaction (a deadlock victim's) and every error under
                # XACT_ABORT end the batch.
                if e.fatal_tran or self.xact_abort or e.number not in STATEMENT_ERRORS:
                    raise
                out.message(e.number, e.message, e.klass, e.state)
                out.done(done_token, DONE_ERROR, 0)
                failed, rest = e.number, ""
            if self.cancelled():
                return failed
            if rest.strip():
                pending[:0] = split_batch(rest)
        return failed

    def run_statement(self, text, params, out, done_token):
        """Runs the first statement of text; returns what follows it."""
        m = RE_TRANCOUNT.match(text)
        if m:
            self.end(m.group(1).upper() == "COMMIT", out)
            if m.group(2):
                self.begin(out)
            out.done(done_token, DONE_FINAL, 0)
            return text[m.end():]
        m = RE_BEGIN.match(text)
        if m:
            self.begin(out)
            out.done(done_token, DONE_FINAL, 0)
            return text[m.end():]
        m = RE_END.match(text)
        if m:
            if self.trancount == 0:
                self.no_transaction(m.group(1).upper() == "COMMIT")
            self.end(m.group(1).upper() == "COMMIT", out)
            out.done(done_token, DONE_FINAL, 0)
            return text[m.end():]
        m = RE_SET.match(text)
        if m:
            self.set_option(m.group(1).upper(), (m.group(2) or "").upper())
            out.done(done_token, DONE_FINAL, 0)
            return text[m.end():]
        m = RE_USE.match(text)
        if m:
            out.done(done_token, DONE_FINAL, 0)
            return text[m.end():]
        m = RE_ATATSELECT.match(text)
        if m and not text[m.end():].strip():
            self.select_globals([v.strip().upper() for v in m.group(1).split(",")], out, done_token)
            return ""
        m = RE_EXEC.match(text)
        if m:
            args = {}
            for am in re.finditer(r"@(\w+)\s*=\s*(N?'((?:[^']|'')*)'|[\w.]+|NULL)", m.group(2), re.I):
                v = am.group(3).replace("''", "'") if am.group(3) is not None else am.group(2)
                args[am.group(1).lower()] = None if v.upper() == "NULL" else v
            self.catalog(m.group(1).lower(), args, out, done_token)
            return ""
        self.execute(text, params, out, done_token)
        return ""

    def set_option(self, name, value):
        cur = self.pg.cursor()
        if name == "IMPLICIT_TRANSACTIONS":
            self.implicit = value == "ON"
        elif name == "NOCOUNT":
            self.nocount = value == "ON"
        elif name == "XACT_ABORT":
            self.xact_abort = value == "ON"
        elif name == "DATEFORMAT":
            if value.lower() not in DATEFORMATS:
                raise SqlError(2741, "SET DATEFORMAT date order '%s' is invalid." % value.lower())
            self.set_dateformat(value.lower())
        elif name == "LANGUAGE":
            language = value.strip("'\"[]").lower()
            known = {k.lower(): k for k in LANGUAGES}
            if language not in known:
                raise SqlError(2739, "The SET LANGUAGE statement failed: '%s' is not a language." % value)
            self.language = known[language]
            self.set_dateformat(LANGUAGES[self.language])
        elif name == "LOCK_TIMEOUT":
            ms = int(value) if value.lstrip("-").isdigit() else -1
            cur.execute("select set_config('lock_timeout', %s, false)", (str(max(ms, 0)),))
        # ANSI settings, TEXTSIZE and friends change nothing here.

    def set_dateformat(self, order):
        self.dateformat = order
        # Day-first or month-first for the dates PostgreSQL reads itself
        # ('01/02/2005'); year-first ones are read on the way in.
        style = "DMY" if order.index("d") < order.index("m") else "MDY"
        self.pg.cursor().execute("set datestyle to %s", ("ISO, " + style,))

    def select_globals(self, names, out, done_token):
        values = {"@@TRANCOUNT": (T_INT, self.trancount), "@@SPID": (T_SMALLINT, self.pg.get_backend_pid() % 32768),
                  "@@VERSION": (nvarchar_type(256), "Microsoft SQL Server (storemaint test server over PostgreSQL)"),
                  "@@SERVERNAME": (nvarchar_type(128), SERVER_NAME), "@@ROWCOUNT": (T_INT, 0)}
        cols = [values.get(n, (T_INT, None)) for n in names]
        self.send_columns([("", c[0]) for c in cols], out)
        out.add(b"\xd1" + b"".join(c[0].encode(c[1]) for c in cols))
        out.done(done_token, DONE_COUNT, 1)

    # executing on PostgreSQL
    def ensure_domains(self, domains):
        cur = self.pg.cursor()
        cur.execute("select typname from pg_type t join pg_namespace n on n.oid = t.typnamespace "
                    "where n.nspname = 'tds'")
        have = {r[0] for r in cur.fetchall()}
        missing = [d for d in domains if d not in have]
        if not missing:
            return
        own = self.trancount == 0
        if own:
            cur.execute("begin")
        try:
            cur.execute("select pg_advisory_xact_lock(7274031)")
            for statement in SUPPORT_DDL:
                cur.execute(statement)
            cur.execute("select typname from pg_type t join pg_namespace n on n.oid = t.typnamespace "
                        "where n.nspname = 'tds'")
            have = {r[0] for r in cur.fetchall()}
            for d in missing:
                if d in have:
                    continue
                m = DOMAIN_RE.match(d)
                n = int(m.group(2)) if m.group(2) else 0
                cur.execute('create domain tds."%s" as %s' % (d, DOMAIN_BASE[m.group(1)](n)))
                if d == "datetime":
                    for f in DATETIME_FUNCTIONS:
                        cur.execute(f)
            if own:
                cur.execute("commit")
        except Exception:
            if own:
                cur.execute("rollback")
            raise

    def execute(self, text, params, out, done_token):
        statements, domains = translate(text, self.dateformat)
        if domains:
            self.ensure_domains(domains)
        for sql, ddl, share in statements:
            if self.cancelled():
                return
            if self.implicit and self.trancount == 0 and not ddl:
                self.begin(out)
            self.execute_one(sql, params, ddl, out, done_token, share)
            if ddl and "datetime" in domains and RE_CREATE_TABLE.match(sql):
                self.round_datetime_columns()

    def round_datetime_columns(self):
        """Gives every table with datetime columns that has not got it the
        trigger that puts their values on 1/300 s ticks."""
        cur = self.pg.cursor()
        cur.execute(
            "select c.oid::regclass::text, array_agg(a.attname::text order by a.attnum) "
            "from pg_attribute a join pg_class c on c.oid = a.attrelid "
            "join pg_type t on t.oid = a.atttypid join pg_namespace n on n.oid = t.typnamespace "
            "where n.nspname = 'tds' and t.typname = 'datetime' and not a.attisdropped and c.relkind = 'r' "
            "and pg_table_is_visible(c.oid) "
            "and not exists (select 1 from pg_trigger g where g.tgrelid = c.oid and g.tgname = 'tds_datetime_ticks') "
            "group by c.oid")
        for table, columns in cur.fetchall():
            cur.execute("create trigger tds_datetime_ticks before insert or update on %s for each row "
                        "execute function tds.datetime_ticks_row(%s)"
                        % (table, ", ".join("'%s'" % c.replace("'", "''") for c in columns)))

    def execute_one(self, sql, params, ddl, out, done_token, share=False):
        cur = self.pg.cursor()
        # Inside a transaction a failed statement undoes only itself, as on SQL Server.
        guard = self.pg.cursor() if self.trancount > 0 else None
        guarded = guard is not None
        try:
            if guarded:
                guard.execute("savepoint tds_statement")
            if share:
                try:
                    cur.execute(sql + " FOR SHARE", params if params else None)
                except psycopg2.errors.FeatureNotSupported:
                    # A read PostgreSQL cannot lock (a view that groups, say).
                    if guarded:
                        guard.execute("rollback to savepoint tds_statement")
                    cur.execute(sql, params if params else None)
            else:
                cur.execute(sql, params if params else None)
            if guarded:
                guard.execute("release savepoint tds_statement")
        except psycopg2.Error as e:
            cancelled = e.pgcode == psycopg2.errorcodes.QUERY_CANCELED
            err = map_pg_error(e)
            if guarded:
                if err.fatal_tran or self.xact_abort:
                    self.end(False, out)
                else:
                    try:
                        guard.execute("rollback to savepoint tds_statement")
                        guard.execute("release savepoint tds_statement")
                    except psycopg2.Error:
                        self.end(False, out)
            if cancelled and self.cancelled():
                return
            raise err
        if ddl:
            _columns_cache.clear()
        if self.pg.notices:
            self.trigger_counts(out)
        if cur.description is not None:
            self.send_result(cur, out, done_token)
        else:
            count = cur.rowcount if cur.rowcount is not None and cur.rowcount >= 0 else 0
            status = DONE_COUNT if (cur.rowcount or 0) >= 0 and not ddl and not self.nocount else DONE_FINAL
            out.done(done_token, status, count)

    def trigger_counts(self, out):
        """The row counts of the statements a trigger ran, told before the
        statement's own, as a trigger without SET NOCOUNT ON does. A
        PostgreSQL trigger tells them with RAISE NOTICE 'tds row count %'."""
        notices, self.pg.notices[:] = list(self.pg.notices), []
        for notice in notices:
            m = TRIGGER_COUNT_RE.search(notice)
            if m and not self.nocount:
                out.done(TOK_DONEINPROC, DONE_COUNT, int(m.group(1)))

    def column_types(self, desc):
        need = [(d.table_oid, d.table_column) for d in desc if d.table_oid]
        missing = [k for k in need if (self.dbkey, self.version, k) not in _columns_cache]
        if missing:
            cur = self.pg.cursor()
            cur.execute(
                "select a.attrelid, a.attnum, t.typname, n.nspname, t.typtype, "
                "case when t.typtype = 'd' then t.typbasetype else t.oid end, "
                "case when t.typtype = 'd' then t.typtypmod else a.atttypmod end "
                "from pg_attribute a join pg_type t on t.oid = a.atttypid "
                "join pg_namespace n on n.oid = t.typnamespace "
                "where (a.attrelid, a.attnum) in (select * from unnest(%s::oid[], %s::int2[]))",
                ([k[0] for k in missing], [k[1] for k in missing]))
            for relid, attnum, typname, nsp, typtype, base, typmod in cur.fetchall():
                t = domain_type(typname, self.version) if nsp == "tds" and typtype == "d" else None
                _columns_cache[(self.dbkey, self.version, (relid, attnum))] = t or base_type(base, typmod, self.version)
        types = []
        for d in desc:
            t = _columns_cache.get((self.dbkey, self.version, (d.table_oid, d.table_column))) if d.table_oid else None
            if t is None:
                typmod = None
                # A numeric without precision and scale (a parameter, a
                # computed value) reads as 65535: decimal(38,10) stands for it.
                if d.type_code == OID_NUMERIC and d.precision is not None and 0 < d.precision <= 38 \
                        and d.scale is not None and 0 <= d.scale <= d.precision:
                    typmod = ((d.precision << 16) | (d.scale or 0)) + 4
                if d.type_code in (OID_VARCHAR, OID_BPCHAR) and d.internal_size and d.internal_size > 0:
                    typmod = d.internal_size + 4
                t = base_type(d.type_code, typmod, self.version)
            types.append(t)
        return types

    def send_columns(self, cols, out):
        body = [struct.pack("<H", len(cols))]
        user_type = b"\x00\x00\x00\x00" if self.version >= 0x72 else b"\x00\x00"
        for name, t in cols:
            body.append(user_type + b"\x09\x00" + t.info + b_varchar(name))
        out.add(b"\x81" + b"".join(body))

    def send_result(self, cur, out, done_token):
        types = self.column_types(cur.description)
        self.send_columns([(d.name, t) for d, t in zip(cur.description, types)], out)
        encoders = [t.encode for t in types]
        count = 0
        add = out.parts.append
        while True:
            rows = cur.fetchmany(2000)
            if not rows:
                break
            for row in rows:
                add(b"\xd1" + b"".join([e(v) for e, v in zip(encoders, row)]))
            count += len(rows)
            if self.cancelled():
                return
        out.done(done_token, DONE_COUNT, count)

    # RPC
    def rpc(self, r, out):
        n = r.u16()
        if n == 0xFFFF:
            proc = {10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec",
                    15: "sp_unprepare"}.get(r.u16(), "sp_unknown")
        else:
            proc = r.take(2 * n).decode("utf-16-le").lower()
            proc = proc.split(".")[-1].strip("[]")
        r.u16()  # option flags
        params = []
        while r.more():
            b = r.d[r.p]
            if b in (0x80, 0xFF, 0xFE):
                break
            name = r.b_varchar()
            status = r.u8()
            value = read_typed_value(r)
            params.append((name, status, value))
        self.handle_out = None
        done = DONE_FINAL
        try:
            status = self.rpc_call(proc, params, out)
        except SqlError as e:
            # An error that ends the batch ends the call: its return status
            # and DONEPROC follow the error, as after any procedure.
            out.message(e.number, e.message, e.klass, e.state)
            out.done(TOK_DONEINPROC, DONE_ERROR, 0)
            status, done = e.number, DONE_ERROR
        out.add(b"\x79" + struct.pack("<i", status))
        if self.handle_out is not None:
            user_type = b"\x00\x00\x00\x00" if self.version >= 0x72 else b"\x00\x00"
            out.add(b"\xac" + struct.pack("<H", 0) + b_varchar(params[0][0]) + b"\x01" + user_type + b"\x09\x00"
                    + T_INT.info + T_INT.encode(self.handle_out))
        out.done(TOK_DONEPROC, done, 0)

    def rpc_call(self, proc, params, out):
        """Runs one call of an RPC request; returns its return status."""
        failed = 0
        if proc == "sp_executesql":
            stmt = params[0][2] if params else ""
            decl = params[1][2] if len(params) > 1 else ""
            failed = self.run_batch(stmt, self.positional(self.declared_names(decl), params[2:]), out, TOK_DONEINPROC)
        elif proc in ("sp_prepare", "sp_prepexec"):
            decl = params[1][2] or ""
            stmt = params[2][2] or ""
            self.handle_out = self.next_handle
            self.next_handle += 1
            self.prepared[self.handle_out] = (stmt, self.declared_names(decl))
            if proc == "sp_prepexec":
                failed = self.run_batch(stmt, self.positional(self.prepared[self.handle_out][1], params[3:]), out,
                                        TOK_DONEINPROC)
        elif proc == "sp_execute":
            handle = params[0][2]
            if handle not in self.prepared:
                raise SqlError(8179, "Could not find prepared statement with handle %s." % handle)
            stmt, names = self.prepared[handle]
            failed = self.run_batch(stmt, self.positional(names, params[1:]), out, TOK_DONEINPROC)
        elif proc == "sp_unprepare":
            self.prepared.pop(params[0][2] if params else None, None)
        else:
            self.catalog(proc, {p[0].lstrip("@").lower(): p[2] for p in params}, out, TOK_DONEINPROC)
        # sp_executesql and its kin return the number of the last error.
        return failed

    @staticmethod
    def declared_names(decl):
        return [m.group(1).lower() for m in re.finditer(r"@(\w+)", decl or "")]

    @staticmethod
    def positional(names, params):
        result = {}
        for i, p in enumerate(params):
            key = p[0].lstrip("@").lower() if p[0] else (names[i] if i < len(names) else "p%d" % (i + 1))
            result[key] = p[2]
        return result

    # catalog procedures of the ODBC catalog functions
    def catalog(self, proc, args, out, done_token):
        cur = self.pg.cursor()
        if proc == "sp_pkeys":
            cur.execute(
                "select current_database()::varchar(128) as table_qualifier, "
                "n.nspname::varchar(128) as table_owner, c.relname::varchar(128) as table_name, "
                "a.attname::varchar(128) as column_name, "
                "(array_position(i.indkey::int2[], a.attnum))::smallint as key_seq, "
                "ic.relname::varchar(128) as pk_name "
                "from pg_index i join pg_class c on c.oid = i.indrelid "
                "join pg_class ic on ic.oid = i.indexrelid "
                "join pg_namespace n on n.oid = c.relnamespace "
                "join pg_attribute a on a.attrelid = c.oid and a.attnum = any(i.indkey::int2[]) "
                "where i.indisprimary and lower(c.relname) = lower(%(t)s) "
                "and (%(o)s::text is null or lower(n.nspname) = lower(%(o)s)) "
                "and pg_table_is_visible(c.oid) "
                "order by 1, 2, 3, 5",
                {"t": args.get("table_name") or "", "o": args.get("table_owner") or None})
            self.send_result(cur, out, done_token)
        elif proc in ("sp_columns", "sp_tables", "sp_special_columns", "sp_statistics", "sp_stored_procedures",
                      "sp_fkeys", "sp_sproc_columns", "sp_datatype_info", "sp_datatype_info_100",
                      "sp_server_info", "sp_column_privileges", "sp_table_privileges"):
            self.catalog_generic(proc, args, cur, out, done_token)
        else:
            raise SqlError(2812, "Could not find stored procedure '%s'." % proc)

    def catalog_generic(self, proc, args, cur, out, done_token):
        table = args.get("table_name") or args.get("sp_name") or "%"
        if proc == "sp_columns":
            cur.execute(
                "select current_database()::varchar(128) as table_qualifier, table_schema::varchar(128) as table_owner,"
                " table_name::varchar(128), column_name::varchar(128), 12::smallint as data_type,"
                " data_type::varchar(128) as type_name, coalesce(character_maximum_length, 8)::int as \"precision\","
                " coalesce(character_maximum_length, 8)::int as length, numeric_scale::smallint as scale,"
                " 10::smallint as radix, (is_nullable = 'YES')::int::smallint as nullable,"
                " null::varchar(254) as remarks, column_default::varchar(4000) as column_def,"
                " 12::smallint as sql_data_type, null::smallint as sql_datetime_sub,"
                " character_octet_length::int as char_octet_length, ordinal_position::int,"
                " is_nullable::varchar(254), 39::smallint as ss_data_type "
                "from information_schema.columns where lower(table_name) like lower(%s) "
                "and table_schema = any(current_schemas(false)) order by 2, 3, ordinal_position",
                (table.replace("[", "").replace("]", ""),))
        elif proc == "sp_tables":
            cur.execute(
                "select current_database()::varchar(128) as table_qualifier, table_schema::varchar(128) as table_owner,"
                " table_name::varchar(128), 'TABLE'::varchar(32) as table_type, null::varchar(254) as remarks "
                "from information_schema.tables where lower(table_name) like lower(%s) "
                "and table_schema = any(current_schemas(false)) order by 2, 3", (table,))
        else:
            cur.execute("select null::varchar(128) as table_qualifier where false")
        self.send_result(cur, out, done_token)


_columns_cache = {}


class Config:
    pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pg-port", type=int, required=True)
    ap.add_argument("--pg-database", required=True)
    ap.add_argument("--login", required=True)
    ap.add_argument("--password")
    ap.add_argument("--password-stdin", action="store_true", help="read the password from the first input line")
    ap.add_argument("--tds-version", default="7.4", choices=sorted(VERSIONS))
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--host", default="127.0.0.1", help="the address to listen on (TCP, and UDP for --instance)")
    ap.add_argument("--instance", help="answer the SQL Server Browser's lookup of this instance name")
    ap.add_argument("--browser-port", type=int, default=1434, help="the UDP port of the instance lookup")
    ap.add_argument("--encryption", default="off", choices=ENCRYPTION_SETTINGS,
                    help="the answer to the client's encryption option (off: what a server with a certificate says)")
    ap.add_argument("--user-options", default="", choices=("", "nocount"),
                    help="the server's user options: nocount starts every session with SET NOCOUNT ON")
    ap.add_argument("--tls-max", default="1.2", choices=TLS_VERSIONS,
                    help="the newest TLS version the server speaks (1.2: SQL Server's newest over TDS 7.x)")
    a = ap.parse_args()
    cfg = Config()
    password = sys.stdin.readline().rstrip("\n") if a.password_stdin else a.password
    if password is None:
        ap.error("--password or --password-stdin is required")
    cfg.pg_port, cfg.pg_database, cfg.login, cfg.password = a.pg_port, a.pg_database, a.login, password
    cfg.tds_version = a.tds_version
    cfg.encryption = a.encryption
    cfg.nocount = a.user_options == "nocount"
    cfg.tls_context = None
    if a.encryption != "not-supported":
        import tempfile
        with tempfile.TemporaryDirectory(prefix="storemaint-tds-tls.") as folder:
            cfg.tls_context = make_tls_context(a.tls_max, folder)
    # The database must be there before anyone is told the port.
    psycopg2.connect(host="127.0.0.1", port=cfg.pg_port, user="postgres", dbname=cfg.pg_database).close()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((a.host, a.port))
    listener.listen(64)
    if a.instance:
        browser = browser_socket(a.host, a.browser_port)
        threading.Thread(target=serve_browser, args=(browser, a.instance, listener.getsockname()[1]),
                         daemon=True).start()
    print("TDS_PORT=%d" % listener.getsockname()[1], flush=True)
    while True:
        sock, _ = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=Session(sock, cfg).run, daemon=True).start()


if __name__ == "__main__":
    main()
