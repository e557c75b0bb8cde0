#include "client/JsonText.h"

#include <iterator>
#include <utility>

#include "client/NameIndex.h"
#include "client/TerminalText.h"

namespace matvisu {
namespace {

using Members = std::vector<std::pair<std::string, Json>>;

// Nesting a model needs is four levels; anything far deeper is refused
// before it can exhaust a stack.
constexpr std::size_t kMaxNesting = 64;
// The parser reads a TextSource through this; the default iterator is the
// end.
class SourceIterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char *;
  using reference = char;

  explicit SourceIterator(TextSource *source = nullptr) : _Source(source) {}
  char operator*() const { return _Source->Peek(); }
  SourceIterator &operator++() {
    _Source->Advance();
    return *this;
  }
  bool operator==(const SourceIterator &other) const { return AtEnd() == other.AtEnd(); }
  bool operator!=(const SourceIterator &other) const { return !(*this == other); }

private:
  bool AtEnd() const { return !_Source || _Source->AtEnd(); }
  TextSource *_Source;
};

// Builds the document from the parser's events, each key seen once:
// duplicate keys, which an object would otherwise silently collapse into one
// (losing an instance, say), are refused where they are. Errors end the
// parse with one line in `error`.
class DocumentBuilder {
public:
  DocumentBuilder(Json &document, const TextSource &source)
      : _Document(document), _Source(source) {
    _Open.reserve(kMaxNesting);
  }

  bool null() { return Place(nullptr); }
  bool boolean(bool value) { return Place(value); }
  bool number_integer(Json::number_integer_t value) { return Place(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return Place(value); }
  bool number_float(Json::number_float_t value, const std::string &) {
    return Place(value);
  }
  bool string(std::string &value) { return Place(std::move(value)); }
  bool binary(Json::binary_t &) { return Place(nullptr); } // not in JSON text
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(std::string &key) {
    OpenValue &open = _Open.back();
    Members &members = open.members;
    members.emplace_back(std::move(key), nullptr);
    if (!IsNew(open, members))
      return Fail("duplicate key " + Quoted(members.back().first) + " in one object at " +
                  _Source.Position());
    _Slot = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t taken, const std::string &token,
                   const nlohmann::detail::exception &failure) {
    if (failure.id == 406) // a number beyond a double's range
      return Fail("number out of range at " + _Source.Position(taken) + ": " + token);
    // "[json.exception.parse_error.101] parse error at line L, column C: WHAT"
    const std::string message = failure.what();
    const std::size_t at = message.find(": ", message.find(" at line "));
    return Fail(
        "malformed JSON at " + _Source.Position(taken) + ": " +
        WithShortLastRead(at == std::string::npos ? message : message.substr(at + 2)));
  }

  std::string error;

private:
  // The parser's message quotes the text it read since the last token,
  // which can be any length (a whole string, say), and may go on with what
  // it expected: "...; last read: 'TEXT'; expected X".
  static std::string WithShortLastRead(const std::string &message) {
    static const std::string lastRead = "; last read: '", expected = "'; expected ";
    const std::size_t at = message.find(lastRead);
    if (at == std::string::npos)
      return message;
    const std::size_t start = at + lastRead.size();
    const std::size_t expectedAt = message.rfind(expected);
    const std::size_t end = expectedAt != std::string::npos && expectedAt >= start
                                ? expectedAt
                                : message.size() - 1;
    return message.substr(0, start) + Excerpt(message.substr(start, end - start)) +
           message.substr(end);
  }

  // Objects of fewer members are searched: cheaper than a set.
  static constexpr std::size_t kSearchedMembers = 16;

  struct OpenValue {
    Json *value;
    Members members; // of an object, until it ends
    NameIndex keys;  // of members, once there are too many to search
  };

  bool Fail(std::string what) {
    error = std::move(what);
    return false;
  }

  // Whether the last member's key is new in its object.
  static bool IsNew(OpenValue &open, const Members &members) {
    auto keyOf = [&](std::size_t position) -> std::string_view {
      return members[position].first;
    };
    const std::size_t last = members.size() - 1;
    if (last > kSearchedMembers)
      return open.keys.Insert(members[last].first, last, keyOf) == last;
    for (std::size_t position = 0; position < last; ++position)
      if (members[position].first == members[last].first)
        return false;
    if (last == kSearchedMembers)
      for (std::size_t position = 0; position <= last; ++position)
        open.keys.Insert(members[position].first, position, keyOf);
    return true;
  }

  Json *Add(Json &&value) {
    if (_Open.empty()) {
      _Document = std::move(value);
      return &_Document;
    }
    Json &container = *_Open.back().value;
    if (container.is_object()) {
      *_Slot = std::move(value);
      return _Slot;
    }
    container.push_back(std::move(value));
    return &container.back();
  }
  bool Place(Json &&value) {
    Add(std::move(value));
    return true;
  }
  bool Open(Json &&container) {
    if (_Open.size() == kMaxNesting)
      return Fail("nesting deeper than " + std::to_string(kMaxNesting) + " levels at " +
                  _Source.Position());
    _Open.push_back({Add(std::move(container)), {}, {}});
    return true;
  }
  bool Close() {
    OpenValue &open = _Open.back();
    if (open.value->is_object()) {
      Json::object_t &object = open.value->get_ref<Json::object_t &>();
      object.reserve(open.members.size());
      for (auto &member : open.members)
        object.Container::emplace_back(std::move(member.first), std::move(member.second));
    }
    _Open.pop_back();
    return true;
  }

  Json &_Document;
  const TextSource &_Source;
  std::vector<OpenValue> _Open; // the containers being filled, outermost first
  Json *_Slot = nullptr;        // the value of the last key seen
};

} // namespace

bool ParseJson(TextSource &source, Json &json, std::string &error) {
  DocumentBuilder builder(json, source);
  if (Json::sax_parse(SourceIterator(&source), SourceIterator(), &builder))
    return true;
  error = builder.error;
  return false;
}

} // namespace matvisu
