// The reports' streaming JSON writer against nlohmann's dump, which wrote
// them before: the same bytes for every string and every layout.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "client/JsonWriter.h"

namespace {

using Json = nlohmann::ordered_json;
using matvisu::JsonErrorHandler;

struct StringCase {
  const char *name;
  std::string text;
};

// A case prints as its name: its bytes hold padding.
void PrintTo(const StringCase &stringCase, std::ostream *out) { *out << stringCase.name; }

// Every byte below 0x20 with its own escape or \u00XX, quotes, backslashes,
// DEL (written as it is), the ends of each UTF-8 length, and malformed
// UTF-8 of every kind the decoder tells apart.
const StringCase kStrings[] = {
    {"Empty", ""},
    {"Plain", "steel rod 12"},
    {"ShortEscapes", "\b\t\n\f\r\"\\/"},
    {"Controls", std::string("\0\x01\x07\x0b\x0e\x1f", 6)},
    {"ControlsAmongText", std::string("a\0b\x1f"
                                      "c\x7f"
                                      "d",
                                      8)},
    {"TwoBytes", "\xc2\x80 \xc3\xa9 \xdf\xbf"},
    {"ThreeBytes", "\xe0\xa0\x80 \xe2\x97\x8f \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf"},
    {"FourBytes", "\xf0\x90\x80\x80 \xf0\x9f\x9a\xb2 \xf4\x8f\xbf\xbf"},
    {"LoneContinuation", "a\x80z"},
    {"OverlongTwoBytes", "a\xc0\xafz"},
    {"OverlongThreeBytes", "a\xe0\x80\xafz"},
    {"OverlongFourBytes", "a\xf0\x80\x80\xafz"},
    {"Surrogate", "a\xed\xa0\x80z"},
    {"AboveLastCodePoint", "a\xf4\x90\x80\x80z"},
    {"LeadF5", "a\xf5\x80\x80\x80z"},
    {"LeadFF", "a\xffz"},
    {"TruncatedInside", "a\xe2\x97z"},
    {"TruncatedAtEnd", "a\xe2\x97"},
    {"LeadAtEnd", "abc\xf0"},
    {"InvalidThenEscape", "\xc3\n\"\xe9"},
};

// nlohmann's dump of the string, or its exception's message.
std::string NlohmannDump(const std::string &text, JsonErrorHandler handler) {
  try {
    return Json(text).dump(-1, ' ', false, handler);
  } catch (const nlohmann::json::exception &failure) {
    return std::string("throws: ") + failure.what();
  }
}

std::string WriterDump(const std::string &text, JsonErrorHandler handler) {
  std::string out = "before";
  try {
    matvisu::AppendJsonString(out, text, handler);
  } catch (const nlohmann::json::exception &failure) {
    return std::string("throws: ") + failure.what();
  }
  EXPECT_EQ(out.substr(0, 6), "before") << "what was written before is kept";
  return out.substr(6);
}

class JsonStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, IsEscapedAsNlohmannDumpsIt) {
  for (JsonErrorHandler handler :
       {JsonErrorHandler::strict, JsonErrorHandler::replace, JsonErrorHandler::ignore})
    EXPECT_EQ(WriterDump(GetParam().text, handler),
              NlohmannDump(GetParam().text, handler))
        << "handler " << static_cast<int>(handler);
}

INSTANTIATE_TEST_SUITE_P(Strings, JsonStringTest, testing::ValuesIn(kStrings),
                         [](const testing::TestParamInfo<StringCase> &info) {
                           return std::string(info.param.name);
                         });

// Every byte pair and every lead byte before each continuation and end:
// the cases above, exhaustively for short strings.
TEST(JsonStringTest, EveryTwoByteStringIsEscapedAsNlohmannDumpsIt) {
  for (int first = 0; first < 256; ++first)
    for (int second = 0; second < 256; ++second) {
      const std::string text{static_cast<char>(first), static_cast<char>(second)};
      ASSERT_EQ(WriterDump(text, JsonErrorHandler::replace),
                NlohmannDump(text, JsonErrorHandler::replace))
          << first << " " << second;
      ASSERT_EQ(WriterDump(text, JsonErrorHandler::strict),
                NlohmannDump(text, JsonErrorHandler::strict))
          << first << " " << second;
    }
}

// Long runs of plain text are scanned eight bytes at a time: every byte at
// every place of a string that spans more than two such words, among plain
// bytes of each kind next to the special ones (space, '!', '#', '[', ']',
// DEL).
TEST(JsonStringTest, EveryByteAtEveryPlaceOfALongStringIsEscapedAsNlohmannDumpsIt) {
  for (const char plain : {' ', '!', '#', '[', ']', '\x7f', 'a'})
    for (int byte = 0; byte < 256; ++byte)
      for (std::size_t place = 0; place < 19; ++place) {
        std::string text(19, plain);
        text[place] = static_cast<char>(byte);
        ASSERT_EQ(WriterDump(text, JsonErrorHandler::replace),
                  NlohmannDump(text, JsonErrorHandler::replace))
            << int(plain) << " " << byte << " at " << place;
      }
}

// Writes `value` through the writer, member by member, as a report does.
void Write(matvisu::JsonWriter &writer, const Json &value) {
  if (value.is_object()) {
    writer.BeginObject();
    for (const auto &[key, member] : value.items())
      Write(writer.Key(key), member);
    writer.EndObject();
  } else if (value.is_array()) {
    writer.BeginArray();
    for (const Json &element : value)
      Write(writer, element);
    writer.EndArray();
  } else if (value.is_string())
    writer.String(value.get<std::string>());
  else if (value.is_boolean())
    writer.Bool(value.get<bool>());
  else
    writer.Null();
}

struct DocumentCase {
  const char *name;
  const char *json;
};

void PrintTo(const DocumentCase &documentCase, std::ostream *out) {
  *out << documentCase.name;
}

const DocumentCase kDocuments[] = {
    {"EmptyObject", "{}"},
    {"EmptyArray", "[]"},
    {"Scalar", "\"one\""},
    {"EmptiesInside", R"({"a": {}, "b": [], "c": [[], {}], "d": null})"},
    {"Nested",
     R"({"root": "bike", "occurrences": [{"path": "a/b", "shown": null,
         "ends_here": [{"kind": "core", "instance": {"of": "x", "name": "y"}}]},
         {"hidden": true, "flag": false}]})"},
    {"ArraysOfArrays", R"([[["deep"]], ["a", "b"], [null, true]])"},
    {"UnicodeKeys", "{\"\xc3\xa9\\n\": \"\xe2\x97\x8f\", \"tab\\there\": \"\\u0001\"}"},
};

class JsonDocumentTest : public testing::TestWithParam<DocumentCase> {};

TEST_P(JsonDocumentTest, IsLaidOutAsNlohmannDumpsIt) {
  const Json document = Json::parse(GetParam().json);
  for (int indent : {-1, 0, 2, 4}) {
    std::string text;
    matvisu::JsonWriter writer(text, indent);
    Write(writer, document);
    EXPECT_EQ(text, document.dump(indent)) << "indent " << indent;
  }
}

// Each member or element written by a writer of its own, then handed over
// as written.
TEST_P(JsonDocumentTest, TakesWhatACompactWriterWroteAsItsValue) {
  const Json document = Json::parse(GetParam().json);
  auto writtenAlone = [](const Json &value) {
    std::string alone;
    matvisu::JsonWriter writer(alone);
    Write(writer, value);
    return alone;
  };
  std::string text;
  matvisu::JsonWriter writer(text);
  if (document.is_object()) {
    writer.BeginObject();
    for (const auto &[key, member] : document.items())
      writer.Key(key).Written(writtenAlone(member));
    writer.EndObject();
  } else if (document.is_array()) {
    writer.BeginArray();
    for (const Json &element : document)
      writer.Written(writtenAlone(element));
    writer.EndArray();
  } else {
    writer.Written(writtenAlone(document));
  }
  EXPECT_EQ(text, document.dump());
}

INSTANTIATE_TEST_SUITE_P(Documents, JsonDocumentTest, testing::ValuesIn(kDocuments),
                         [](const testing::TestParamInfo<DocumentCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
