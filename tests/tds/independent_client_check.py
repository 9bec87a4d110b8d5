#!/usr/bin/python3
"""The TDS test server read by a second implementation of the protocol:
Debian's python3-tds (pytds), which shares no code with FreeTDS. At TDS 7.2,
7.3 and 7.4 it reads a value of each column type the server sends, runs a
statement with parameters, a transaction rolled back and one committed, and
an error. A drift of the server's wire format that FreeTDS happens to put up
with shows here.

Needs the servers of scripts/test.sh: STOREMAINT_TDS_PORT_7_2 ... _7_4,
STOREMAINT_TDS_LOGIN and STOREMAINT_TDS_PASSWORD. Without them it skips
(exit code 77).
"""

import datetime
import decimal
import os
import sys

SKIP = 77
VERSIONS = ("7.2", "7.3", "7.4")

# Each column type with a value that is not trivial on the wire, and the value
# read back (a datetime is sent as 1/300 s ticks, which pytds reads to the
# millisecond; a smalldatetime as minutes).
COLUMNS = [
    ("c_int", "int", -2000000000, -2000000000),
    ("c_smallint", "smallint", -32000, -32000),
    ("c_tinyint", "tinyint", 255, 255),
    ("c_bigint", "bigint", 9000000000000000000, 9000000000000000000),
    ("c_bit", "bit", 1, True),
    ("c_float", "float", 1.5e300, 1.5e300),
    ("c_real", "real", 0.5, 0.5),
    ("c_decimal", "decimal(12,3)", "-123456789.125", decimal.Decimal("-123456789.125")),
    ("c_money", "money", "-922337203685477.5807", decimal.Decimal("-922337203685477.5807")),
    ("c_smallmoney", "smallmoney", "214748.3647", decimal.Decimal("214748.3647")),
    ("c_datetime", "datetime", "20050201 23:59:59.998",
     datetime.datetime(2005, 2, 1, 23, 59, 59, 997000)),
    ("c_smalldatetime", "smalldatetime", "20050201 10:30:00", datetime.datetime(2005, 2, 1, 10, 30)),
    ("c_varchar", "varchar(20)", "N'門市 A'", "門市 A"),
    ("c_nvarchar", "nvarchar(20)", "N'進貨單 ㄅ'", "進貨單 ㄅ"),
    ("c_long", "varchar(max)", "N'長文字'", "長文字"),
]


def literal(value):
    if isinstance(value, str) and not value.startswith("N'") and not value.replace(".", "").lstrip("-").isdigit():
        return "'%s'" % value
    return str(value)


def check(pytds, version, port, login, password):
    conn = pytds.connect(server="127.0.0.1", port=port, user=login, password=password, database="",
                         tds_version={"7.2": pytds.tds_base.TDS72, "7.3": pytds.tds_base.TDS73A,
                                      "7.4": pytds.tds_base.TDS74}[version],
                         autocommit=False, login_timeout=10, timeout=30)
    table = "pytds_check_%d_%s" % (os.getpid(), version.replace(".", ""))
    failures = []
    cur = conn.cursor()
    try:
        cur.execute("create table %s (k int, %s)" % (table, ", ".join("%s %s" % (n, t) for n, t, _, _ in COLUMNS)))
        conn.commit()
        cur.execute("insert into %s values (1, %s)" % (table, ", ".join(literal(v) for _, _, v, _ in COLUMNS)))
        conn.commit()

        # Every column type as the server sends it.
        cur.execute("select %s from %s where k = 1" % (", ".join(n for n, _, _, _ in COLUMNS), table))
        row = cur.fetchone()
        for (name, sql_type, _, want), got in zip(COLUMNS, row):
            if got != want:
                failures.append("%s: %s read as %r, not %r" % (version, sql_type, got, want))

        # A statement with parameters of several types.
        cur.execute("select k, c_varchar, %%s from %s where k = %%s and c_nvarchar = %%s and c_datetime >= %%s "
                    "and c_decimal = %%s" % table,
                    (decimal.Decimal("2.5"), 1, "進貨單 ㄅ", datetime.datetime(2005, 2, 1),
                     decimal.Decimal("-123456789.125")))
        rows = cur.fetchall()
        if [tuple(r) for r in rows] != [(1, "門市 A", decimal.Decimal("2.5"))]:
            failures.append("%s: the statement with parameters gave %r" % (version, rows))

        # A transaction rolled back leaves nothing; one committed stays.
        cur.execute("insert into %s (k) values (%%s)" % table, (2,))
        conn.rollback()
        cur.execute("select count(*) from %s" % table)
        if cur.fetchone()[0] != 1:
            failures.append("%s: the rolled back row is there" % version)
        cur.execute("insert into %s (k) values (%%s)" % table, (3,))
        conn.commit()
        cur.execute("select count(*) from %s" % table)
        if cur.fetchone()[0] != 2:
            failures.append("%s: the committed row is missing" % version)
        conn.commit()

        # An error comes as SQL Server's, and the connection goes on working.
        try:
            cur.execute("select * from pytds_no_such_table")
            cur.fetchall()
            failures.append("%s: no error for a missing table" % version)
        except pytds.Error as e:
            if getattr(e, "msg_no", None) != 208:
                failures.append("%s: a missing table gave %r" % (version, e))
        conn.rollback()
        cur.execute("select 1")
        if cur.fetchone()[0] != 1:
            failures.append("%s: the connection does not work after the error" % version)
    finally:
        try:
            conn.rollback()
            cur.execute("drop table %s" % table)
            conn.commit()
        finally:
            conn.close()
    return failures


def main():
    login, password = os.environ.get("STOREMAINT_TDS_LOGIN"), os.environ.get("STOREMAINT_TDS_PASSWORD")
    ports = {v: os.environ.get("STOREMAINT_TDS_PORT_" + v.replace(".", "_")) for v in VERSIONS}
    if not login or not password or not all(ports.values()):
        print("skipped: no TDS test servers (STOREMAINT_TDS_PORT_7_2 ... _7_4, STOREMAINT_TDS_LOGIN, "
              "STOREMAINT_TDS_PASSWORD)")
        return SKIP
    import pytds  # python3-tds: installed by scripts/setup.sh
    import pytds.tds_base

    failures = []
    for version in VERSIONS:
        failures += check(pytds, version, int(ports[version]), login, password)
    for f in failures:
        print("FAIL " + f)
    if not failures:
        print("ok: python3-tds reads the test server at TDS %s" % ", ".join(VERSIONS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
