/*
 * Tests parameter handling in three layers. parseSql turns ":name" markers into "?" and keeps the
 * names in marker order. TParameters builds its list from a statement, finds entries by name
 * without regard to case, and raises named errors. TParameter decides its type, size and nullness
 * from the values it is given and converts them into the client's parameter form. The last fixture
 * reproduces the purchase-master parameters of the data module and checks that value order follows
 * the markers, and that a re-parse keeps the settings of parameters whose names it finds again.
 */
#include "data/Params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "data/errors.h"
#include "platform/cp950.h"

namespace {

using data::parseSql;
using data::TParameter;
using data::TParameters;
using dbclient::DataType;

// A statement as the queries hold it: every line followed by CR LF.
std::string lines(std::initializer_list<const char*> ls) {
  // Every line gets CR LF, the last one too, so the expected client texts end with CR LF as well.
  std::string s;
  for (const char* l : ls) {
    s += l;
    s += "\r\n";
  }
  return s;
}

// One scanner case: the input text, the exact text the client should receive, and the names in
// marker order, with repeated names listed again.
struct ScanCase {
  const char* label;
  std::string sql;
  std::string clientText;
  std::vector<std::string> names;
};

// Lets gtest print a case by its label instead of by the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ScanCase& c) { return os << c.label; }

class ScanSql : public testing::TestWithParam<ScanCase> {};

// The exact text is compared, so any blank the scanner drops or adds around a marker fails the
// case.
TEST_P(ScanSql, GivesClientTextAndNamesInOrder) {
  const auto& c = GetParam();
  const auto parsed = parseSql(c.sql);
  EXPECT_EQ(parsed.text, c.clientText);
  EXPECT_EQ(parsed.names, c.names);
}

// The statements of the data module, with their runs of blanks.
const ScanCase kModuleStatements[] = {
    {"qryChanges",
     lines({"select * from Changes",
            "where ((:bgn_no   <= ChgNo  ) and (ChgNo   <= :end_no  ))",
            "and   ((:bgn_date <= ChgDate) and (ChgDate <= :end_date))",
            "Order by ChgNo"}),
     lines({"select * from Changes",
            "where ((?   <= ChgNo  ) and (ChgNo   <= ?  ))",
            "and   ((? <= ChgDate) and (ChgDate <= ?))",
            "Order by ChgNo"}),
     {"bgn_no", "end_no", "bgn_date", "end_date"}},
    {"qryTransM",
     lines({"select * from Transation",
            "where ((:bgn_no   <= TrNo  ) and (TrNo   <= :end_no  ))",
            "and   ((:bgn_date <= TrDate) and (TrDate <= :end_date))",
            "Order by TrNo"}),
     lines({"select * from Transation",
            "where ((?   <= TrNo  ) and (TrNo   <= ?  ))",
            "and   ((? <= TrDate) and (TrDate <= ?))",
            "Order by TrNo"}),
     {"bgn_no", "end_no", "bgn_date", "end_date"}},
    {"qryChgItem",
     lines({"select * from ChgItem", "where ChgNo = :ChgNo"}),
     lines({"select * from ChgItem", "where ChgNo = ?"}),
     {"ChgNo"}},
    {"qryTransD",
     lines({"select * from SaleItem", "where TrNo = :TrNo "}),
     lines({"select * from SaleItem", "where TrNo = ? "}),
     {"TrNo"}},
};
// Each case becomes a test named after its label, so labels must stay valid gtest test names.
INSTANTIATE_TEST_SUITE_P(ModuleStatements, ScanSql, testing::ValuesIn(kModuleStatements),
                         [](const auto& info) { return std::string(info.param.label); });

// The blanks of the module statements are part of their text; a lost blank in
// the table above would make the cases pass on a different statement.
TEST(ScanSqlPremise, ModuleStatementLinesHaveTheirLengths) {
  // Each line is paired with a length counted by hand. The any_of check below also requires the
  // line to occur in some statement of kModuleStatements.
  const std::pair<const char*, std::size_t> expected[] = {
      {"where ((:bgn_no   <= ChgNo  ) and (ChgNo   <= :end_no  ))", 57},
      {"and   ((:bgn_date <= ChgDate) and (ChgDate <= :end_date))", 57},
      {"where ((:bgn_no   <= TrNo  ) and (TrNo   <= :end_no  ))", 55},
      {"and   ((:bgn_date <= TrDate) and (TrDate <= :end_date))", 55},
      {"where ChgNo = :ChgNo", 20},
      {"where TrNo = :TrNo ", 19},
  };
  for (const auto& [line, length] : expected) {
    SCOPED_TRACE(line);
    EXPECT_EQ(std::string_view(line).size(), length);
    // A line found in no statement means the table and this list have drifted apart.
    EXPECT_TRUE(std::any_of(std::begin(kModuleStatements), std::end(kModuleStatements),
                            [&](const ScanCase& c) { return c.sql.find(line) != std::string::npos; }));
  }
}

// Rules shown by the cases: quotes of any of the three kinds hide colons until a quote closes the
// literal. "::" outside a literal becomes a single colon with no parameter, so ":::a" yields ":"
// followed by a marker. A name ends at a comma, semicolon, blank, ")", CR or LF, but not at a tab,
// "=", "<", ">" or "(". A quoted name may hold blanks or commas. Each occurrence gives its own
// entry and keeps its own spelling.
const ScanCase kScannerRules[] = {
    {"colon_in_single_quotes", "select 'a:b' from t where x = :p", "select 'a:b' from t where x = ?", {"p"}},
    {"colon_in_double_quotes", "select \"a:b\" from t where x = :p", "select \"a:b\" from t where x = ?", {"p"}},
    {"colon_in_back_quotes", "select `a:b` from t where x = :p", "select `a:b` from t where x = ?", {"p"}},
    {"double_colon_outside_literal", "select x::int, :p", "select x:int, ?", {"p"}},
    {"double_colon_inside_literal_kept", "select 'a::b', :p", "select 'a::b', ?", {"p"}},
    {"triple_colon_is_colon_then_parameter", "select :::a", "select :?", {"a"}},
    {"each_delimiter_ends_a_name", "(:a,:b;:c :d)\n:e\r:f", "(?,?;? ?)\n?\r?", {"a", "b", "c", "d", "e", "f"}},
    {"tab_equals_comparison_and_open_paren_do_not_end_a_name", ":a\tb=c<d>e(f g", "? g", {"a\tb=c<d>e(f"}},
    {"name_runs_to_end_of_text", "where x = :p", "where x = ?", {"p"}},
    {"colon_at_end_gives_empty_name", "select :", "select ?", {""}},
    {"colon_before_delimiter_gives_empty_name", "a : b", "a ? b", {""}},
    {"double_quoted_name_with_blank", "where x = :\"a b\" and y = 1", "where x = ? and y = 1", {"a b"}},
    {"single_quoted_name_with_comma", "values (:'a,b', 2)", "values (?, 2)", {"a,b"}},
    {"quotes_inside_name_toggle_and_are_kept", ":a'b c'd e", "? e", {"a'b c'd"}},
    {"unterminated_quoted_name_runs_to_end", "where x = :\"abc", "where x = ?", {"abc"}},
    {"lone_quote_after_colon", "x = :\"", "x = ?", {""}},
    {"literal_opened_by_one_quote_closed_by_another", "select 'a\" :p", "select 'a\" ?", {"p"}},
    {"literal_opened_by_back_quote_hides_colon_until_closed", "select `a :q' :p", "select `a :q' ?", {"p"}},
    {"name_used_twice_gives_two_parameters", "a = :p or b = :P", "a = ? or b = ?", {"p", "P"}},
    {"no_parameters", "select * from t", "select * from t", {}},
    {"empty_text", "", "", {}},
    // 亡 is A4 60 in code page 950: its trail byte is a back-quote, which must
    // not open a literal that would hide the parameter behind it.
    {"big5_character_with_back_quote_trail_byte", "select 亡 from t where x = :p",
     "select 亡 from t where x = ?", {"p"}},
    {"chinese_name", "where x = :名稱 ", "where x = ? ", {"名稱"}},
};
// The same test body runs over the scanner rules, with each test named after its label.
INSTANTIATE_TEST_SUITE_P(Rules, ScanSql, testing::ValuesIn(kScannerRules),
                         [](const auto& info) { return std::string(info.param.label); });

// Confirms the premise of the big5 case: without a back-quote trail byte, that case would pass
// without testing anything.
TEST(ScanSqlPremise, BackQuoteTrailByteCharacter) {
  EXPECT_EQ(platform::cp950::toCp950("亡"), "\xA4\x60");
}

// The lookup returns the first entry whose name matches without regard to case, so BGN_NO finds
// index 0 and never the second entry. The match must cover the whole name: a trailing blank is not
// trimmed and a prefix does not match. A miss returns nullptr.
TEST(ParameterList, FindsFirstByNameIgnoringCase) {
  TParameters params;
  params.assignFromSql("a = :bgn_no or b = :BGN_NO or c = :End_No");
  struct {
    const char* lookup;
    int index;  // -1: not found
  } cases[] = {
      {"bgn_no", 0}, {"BGN_NO", 0}, {"Bgn_No", 0}, {"end_no", 2}, {"end_n", -1}, {"bgn_no ", -1}, {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lookup);
    const TParameter* found = params.FindParam(c.lookup);
    if (c.index < 0)
      EXPECT_EQ(found, nullptr);
    else
      EXPECT_EQ(found, &params.Items(c.index));
  }
}

// The owner name is put before the message with a colon, and is left out entirely when the owner
// is empty. The final check shows that a successful lookup also ignores case and returns the entry
// itself.
TEST(ParameterList, MissingNameRaisesWithOwnerPrefix) {
  TParameters params;
  params.assignFromSql("where ChgNo = :ChgNo");
  struct {
    const char* owner;
    const char* message;
  } cases[] = {
      {"qryChanges", "qryChanges: Parameter 'bgn_no' not found"},
      {"", "Parameter 'bgn_no' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    try {
      params.ParamByName("bgn_no", c.owner);
      ADD_FAILURE() << "no error raised";
    } catch (const data::EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(&params.ParamByName("CHGNO", "qryChgItem"), &params.Items(0));
}

// Items checks both bounds and throws std::out_of_range for an index past the end as well as for a
// negative one.
TEST(ParameterList, ItemsOutOfRangeRaises) {
  TParameters params;
  params.assignFromSql(":a");
  EXPECT_THROW(params.Items(1), std::out_of_range);
  EXPECT_THROW(params.Items(-1), std::out_of_range);
}

// One sizing case: the declared type and size, the value set, and the Size expected afterwards.
struct SizeCase {
  const char* label;
  data::TFieldType type;
  int size;
  dbclient::Value value;
  int expectedSize;
};

// For text-like types Size becomes the larger of the current size and the value's length in code
// page 950 bytes. A size of zero or less simply takes that length. A number set on a text
// parameter counts the length of its text form: "-12345" gives 6. ftUnknown first adopts ftString
// and then grows. Fixed-size types, null and empty values leave Size alone.
TEST(ParameterValue, SizeGrowsToTheValueInCodePage950Bytes) {
  const SizeCase cases[] = {
      {"shorter text keeps size", data::ftString, 9, std::string("123"), 9},
      {"equal text keeps size", data::ftString, 9, std::string("123456789"), 9},
      {"longer text raises size", data::ftString, 9, std::string("1234567890"), 10},
      {"zero size takes the length", data::ftString, 0, std::string("abc"), 3},
      {"negative size takes the length", data::ftString, -1, std::string("abc"), 3},
      // Three Chinese characters: 6 bytes in code page 950, 9 in UTF-8.
      {"chinese counts two bytes each", data::ftString, 4, std::string("銷售貨"), 6},
      {"fixed char grows", data::ftFixedChar, 2, std::string("abcd"), 4},
      {"wide string grows", data::ftWideString, 0, std::string("ab"), 2},
      {"unknown adopts string and grows", data::ftUnknown, 0, std::string("abcd"), 4},
      {"date-time is not variable length", data::ftDateTime, 16, std::string("2005/12/31 23:59:59"), 16},
      {"integer is not variable length", data::ftInteger, 0, std::int64_t{123456}, 0},
      {"number on a text parameter counts its text", data::ftString, 2, std::int64_t{-12345}, 6},
      {"null leaves size", data::ftString, 0, std::monostate{}, 0},
      {"empty text leaves size", data::ftString, 0, std::string(), 0},
  };
  // A fresh parameter per case, so no size carries over from the previous row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TParameter p;
    p.DataType = c.type;
    p.Size = c.size;
    p.setValue(c.value);
    EXPECT_EQ(p.Size, c.expectedSize);
  }
}

// Growth is one-way: after an 11-byte value, the 1-byte value still goes to the client with size
// 11. The stored value is replaced, though.
TEST(ParameterValue, SizeNeverShrinks) {
  TParameter p;
  p.DataType = data::ftString;
  p.Size = 9;
  p.setAsString("12345678901");
  p.setAsString("1");
  EXPECT_EQ(p.Size, 11);
  EXPECT_EQ(p.toClient().size, 11);
  EXPECT_EQ(p.value(), dbclient::Value(std::string("1")));
}

// An empty string is stored as null, replacing the earlier text. The client parameter still takes
// its type from DataType and its nullability from paNullable.
TEST(ParameterValue, EmptyAndNullAreSentAsNull) {
  const dbclient::Value empties[] = {std::monostate{}, std::string()};
  for (const auto& v : empties) {
    SCOPED_TRACE(v.index());
    TParameter p;
    p.Name = "bgn_no";
    p.DataType = data::ftString;
    p.Size = 9;
    p.Attributes = {data::paNullable};
    p.setAsString("000000001");
    p.setValue(v);  // replaces the earlier value
    EXPECT_TRUE(p.isNull());
    const auto c = p.toClient();
    EXPECT_TRUE(dbclient::isNull(c.value));
    EXPECT_EQ(c.type, DataType::adVarChar);
    EXPECT_TRUE(c.nullable);
  }
  // An empty value gives no type to adopt, so an untyped parameter stays ftUnknown.
  TParameter untyped;
  untyped.setAsString("");
  EXPECT_EQ(untyped.DataType, data::ftUnknown);  // no type adopted from an empty value
}

// One adoption case: the value set on an untyped parameter, the field type it should adopt, and
// the client type expected.
struct AdoptCase {
  const char* label;
  dbclient::Value value;
  data::TFieldType type;
  DataType clientType;
};

// An untyped parameter takes its type from the value, and the value reaches the client unchanged.
// An int64 counts as ftInteger only within the 32-bit range, which INT32_MIN shows at its edge. At
// 2147483648 the field type stays ftUnknown, yet the client type is adBigInt.
TEST(ParameterValue, UnknownTypeAdoptsTheValuesType) {
  const AdoptCase cases[] = {
      {"text", std::string("x"), data::ftString, DataType::adVarChar},
      {"small integer", std::int64_t{7}, data::ftInteger, DataType::adInteger},
      {"lowest 32-bit integer", std::int64_t{INT32_MIN}, data::ftInteger, DataType::adInteger},
      {"beyond 32 bits stays unknown", std::int64_t{INT64_C(2147483648)}, data::ftUnknown, DataType::adBigInt},
      {"double", 2.5, data::ftFloat, DataType::adDouble},
      {"date-time", dbclient::DateTime{38384.0}, data::ftDateTime, DataType::adDate},
      {"boolean", false, data::ftBoolean, DataType::adBoolean},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TParameter p;
    p.setValue(c.value);
    EXPECT_EQ(p.DataType, c.type);
    EXPECT_EQ(p.value(), c.value);
    const auto client = p.toClient();
    EXPECT_EQ(client.type, c.clientType);
    EXPECT_EQ(client.value, c.value);
  }
}

// A typed parameter does no conversion: date text stays text with type adDate and is parsed by the
// client. An integer on a string parameter also stays an integer.
TEST(ParameterValue, TypedParameterKeepsTypeAndValueUnconverted) {
  TParameter p;
  p.DataType = data::ftDateTime;
  p.Size = 16;
  p.setAsString("2005/2/1");
  EXPECT_EQ(p.DataType, data::ftDateTime);
  const auto c = p.toClient();
  EXPECT_EQ(c.type, DataType::adDate);  // the client parses the text
  EXPECT_EQ(c.value, dbclient::Value(std::string("2005/2/1")));

  TParameter n;
  n.DataType = data::ftString;
  n.setValue(std::int64_t{5});
  EXPECT_EQ(n.DataType, data::ftString);
  EXPECT_EQ(n.value(), dbclient::Value(std::int64_t{5}));
}

// Every text type maps to adVarChar, and both date types map to adDate. Size passes through as
// set. nullable is true only when paNullable is among the attributes.
TEST(ParameterValue, ClientTypeFollowsDataType) {
  const std::pair<data::TFieldType, DataType> cases[] = {
      {data::ftString, DataType::adVarChar},   {data::ftFixedChar, DataType::adVarChar},
      {data::ftWideString, DataType::adVarChar}, {data::ftDateTime, DataType::adDate},
      {data::ftDate, DataType::adDate},        {data::ftSmallint, DataType::adSmallInt},
      {data::ftInteger, DataType::adInteger},  {data::ftFloat, DataType::adDouble},
      {data::ftBoolean, DataType::adBoolean},  {data::ftBCD, DataType::adNumeric},
  };
  for (const auto& [type, clientType] : cases) {
    SCOPED_TRACE(data::fieldTypeName(type));
    TParameter p;
    p.DataType = type;
    p.Size = 9;
    const auto c = p.toClient();
    EXPECT_EQ(c.type, clientType);
    EXPECT_EQ(c.size, 9);
    EXPECT_FALSE(c.nullable);  // no paNullable
  }
}

// The purchase master as the data module configures it.
class ChangesParameters : public testing::Test {
 protected:
  // Configures the parameters as the data module does. A name containing "date" gets the date-time
  // settings, and every other name gets the string settings. All of them are nullable.
  void SetUp() override {
    clientText = params.assignFromSql(
        lines({"select * from Changes",
               "where ((:bgn_no   <= ChgNo  ) and (ChgNo   <= :end_no  ))",
               "and   ((:bgn_date <= ChgDate) and (ChgDate <= :end_date))",
               "Order by ChgNo"}));
    for (auto& p : params) {
      const bool isDate = p.Name.find("date") != std::string::npos;
      p.Attributes = {data::paNullable};
      p.DataType = isDate ? data::ftDateTime : data::ftString;
      p.Precision = isDate ? 23 : 9;
      p.NumericScale = isDate ? 3 : 0;
      p.Size = isDate ? 16 : 9;
    }
  }
  TParameters params;
  std::string clientText;
};

// Values are set out of order and in mixed case, yet toClient lists them in marker order. A
// parameter never set goes as null but keeps its declared type and nullability.
TEST_F(ChangesParameters, ValuesReachTheClientInMarkerOrder) {
  EXPECT_EQ(std::count(clientText.begin(), clientText.end(), '?'), 4);
  params.ParamByName("end_date", "qryChanges").setAsString("2005/2/28");
  params.ParamByName("bgn_no", "qryChanges").setAsString("000000000");
  params.ParamByName("END_NO", "qryChanges").setAsString("999999999");
  const auto client = params.toClient();
  ASSERT_EQ(client.size(), 4u);
  EXPECT_EQ(client[0].value, dbclient::Value(std::string("000000000")));
  EXPECT_EQ(client[1].value, dbclient::Value(std::string("999999999")));
  EXPECT_TRUE(dbclient::isNull(client[2].value));  // bgn_date never set
  EXPECT_EQ(client[3].value, dbclient::Value(std::string("2005/2/28")));
  EXPECT_EQ(client[2].type, DataType::adDate);
  EXPECT_EQ(client[0].size, 9);
  for (const auto& c : client) EXPECT_TRUE(c.nullable);
}

// Re-parsing matches old parameters to the new names without regard to case. Each matching
// occurrence, here at positions 0 and 2, takes the old type, direction, sizes, attributes and
// value. A name not seen before starts with defaults.
TEST_F(ChangesParameters, ReparsedTextTakesOverFromParametersOfTheSameName) {
  auto& bgn = params.ParamByName("bgn_no");
  bgn.Direction = data::pdInputOutput;
  bgn.setAsString("0000000001");  // grows Size to 10

  // Mixes a differently cased name, a new name and a repeat of the old name in one statement.
  params.assignFromSql("select * from Changes where ChgNo >= :BGN_NO and ChgNo < :next and x = :bgn_no");
  ASSERT_EQ(params.Count(), 3);

  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    const auto& p = params.Items(i);
    EXPECT_EQ(p.Attributes, data::TParameterAttributes{data::paNullable});
    EXPECT_EQ(p.DataType, data::ftString);
    EXPECT_EQ(p.Direction, data::pdInputOutput);
    EXPECT_EQ(p.Precision, 9);
    EXPECT_EQ(p.NumericScale, 0);
    EXPECT_EQ(p.Size, 10);
    EXPECT_EQ(p.value(), dbclient::Value(std::string("0000000001")));
  }
  EXPECT_EQ(params.Items(0).Name, "BGN_NO");  // the new text's spelling

  const auto& fresh = params.Items(1);
  EXPECT_EQ(fresh.Name, "next");
  EXPECT_EQ(fresh.DataType, data::ftUnknown);
  EXPECT_EQ(fresh.Direction, data::pdInput);
  EXPECT_TRUE(fresh.Attributes.empty());
  EXPECT_EQ(fresh.Size, 0);
  EXPECT_TRUE(fresh.isNull());

  // A statement with no markers empties the list.
  params.assignFromSql("select * from Changes");
  EXPECT_EQ(params.Count(), 0);
}

}  // namespace
