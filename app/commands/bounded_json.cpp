#include "app/commands/bounded_json.h"

#include "base/errors.h"

#include <cstddef>
#include <iterator>
#include <set>
#include <stdexcept>
#include <vector>

namespace pixmend {

namespace {

// The text as the parser reads it. The parser keeps every character it reads
// since the last token for its messages, and a whole text before it hands
// it over, so a run of whitespace between tokens reaches it as its first
// character alone, and a text is refused as soon as it runs past the bound,
// before the parser holds it: what it keeps stays within one bounded token,
// whatever the file holds. Where it stopped is told in the file's places.
class TextFeed {
  public:
    TextFeed(std::string_view text, const std::string& name, std::size_t textBound)
        : text_(text), name_(name), textBound_(textBound) {}

    // The iterator nlohmann's input adapter walks: one feed, read once.
    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;

        Iterator() = default;
        Iterator(TextFeed* feed, bool end) : feed_(feed), end_(end) {}
        reference operator*() const { return feed_->text_[feed_->at_]; }
        Iterator& operator++() {
            feed_->advance();
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            feed_->advance();
            return was;
        }
        bool operator==(const Iterator& other) const { return done() == other.done(); }

      private:
        bool done() const { return end_ || feed_->at_ == feed_->text_.size(); }
        TextFeed* feed_ = nullptr;
        bool end_ = false;
    };

    Iterator begin() { return {this, false}; }
    Iterator end() { return {this, true}; }

    // Where in the text the character the parser counts as its charactersth
    // (from 1) lies; the end of the text when it read past it.
    std::size_t placeOf(std::size_t characters) const {
        if (characters == 0 || characters > handed_)
            return at_;
        const std::size_t behind = handed_ - characters;
        return behind < kKept ? places_[(handed_ - 1 - behind) % kKept] : at_;
    }

  private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void advance() {
        places_[handed_++ % kKept] = at_;
        const char c = text_[at_++];
        if (inText_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                inText_ = false;
            if (inText_ && ++textLength_ > textBound_)
                throw EInvalidGraphic(name_ + ": a text longer than " + std::to_string(textBound_) +
                                      " bytes");
        } else if (c == '"') {
            inText_ = true;
            textLength_ = 0;
        } else if (isSpace(c)) {
            while (at_ < text_.size() && isSpace(text_[at_]))
                ++at_;
        }
    }

    // The parser looks back one character at most: a few places are enough.
    static constexpr std::size_t kKept = 4;

    std::string_view text_;
    const std::string& name_;
    std::size_t textBound_;
    std::size_t at_ = 0;
    std::size_t handed_ = 0;
    std::size_t places_[kKept] = {};
    bool inText_ = false;
    bool escaped_ = false;
    std::size_t textLength_ = 0;
};

// nlohmann's parser keeps its own nesting on the heap; what it hands over is
// built here, a value at a time, checked against the bounds as it grows.
class BoundedReader : public nlohmann::json_sax<Json> {
  public:
    BoundedReader(std::string_view text, const TextFeed& feed, const std::string& name,
                  const JsonBounds& bounds, const JsonReading& reading)
        : text_(text), feed_(feed), name_(name), bounds_(bounds), reading_(reading) {}

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool value) override { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
    // Whole numbers only: a fraction read as an integer is out of range
    // as often as not.
    bool number_float(number_float_t, const string_t& text) override {
        fail("the number " + text.substr(0, 40) + " is not a whole number of 64 bits");
    }
    bool string(string_t& value) override {
        if (building())
            cost(value.size() > 15 ? value.size() : 0);
        return scalar(Json(std::move(value)));
    }
    bool binary(binary_t&) override { fail("binary data"); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& key) override {
        if (++open_.back().count > bounds_.members)
            fail("an object of more than " + std::to_string(bounds_.members) + " members");
        if (open_.size() == 1) {
            if (!topKeys_.insert(key).second)
                fail("\"" + key + "\" appears twice");
            topKey_ = key;
        } else if (building()) {
            const Json& object = *stack_.back();
            if (object.contains(key))
                fail("\"" + key + "\" appears twice in one object");
            cost(64 + (key.size() > 15 ? key.size() : 0));
        }
        key_ = std::move(key);
        return true;
    }

    // The place, as a person counts it (line and column from 1); the
    // library's own words are not for the user.
    bool parse_error(std::size_t byte, const std::string&,
                     const nlohmann::detail::exception&) override {
        std::size_t line = 1;
        std::size_t column = 1;
        const std::size_t place = feed_.placeOf(byte);
        for (std::size_t at = 0; at < place && at < text_.size(); ++at) {
            if (text_[at] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        fail("it is not JSON: it stops making sense at line " + std::to_string(line) + ", column " +
             std::to_string(column));
    }

    bool listSeen() const { return listSeen_; }

  private:
    enum class Place { Top, Skipped, Built, ListEntries };

    struct Open {
        Place place;
        bool list = false;
        std::size_t count = 0; // keys of an object, values of a list
    };

    [[noreturn]] void fail(const std::string& what) const {
        throw EInvalidGraphic(name_ + ": " + what);
    }

    bool building() const { return !stack_.empty(); }

    // Memory the value being built takes, estimated: each value's slot and
    // each member's key, with room for the lists and objects to grow.
    void cost(std::size_t bytes) {
        built_ += bytes;
        if (built_ > bounds_.valueBytes)
            fail("one value takes more than " + std::to_string(bounds_.valueBytes >> 20) + " MB");
    }

    // Where a value that starts now belongs.
    Place placeOfNext() {
        if (open_.empty())
            return Place::Top;
        Open& parent = open_.back();
        if (parent.list && ++parent.count > bounds_.entries)
            fail("a list of more than " + std::to_string(bounds_.entries) + " entries");
        switch (parent.place) {
        case Place::Top:
            if (topKey_ == reading_.listKey || (reading_.wanted && reading_.wanted(topKey_)))
                return Place::Built;
            return Place::Skipped;
        case Place::ListEntries:
        case Place::Built:
            return Place::Built;
        case Place::Skipped:
            break;
        }
        return Place::Skipped;
    }

    // Adds value to the one being built; the place it took.
    Json* add(Json&& value) {
        cost(32);
        if (stack_.empty()) {
            value_ = std::move(value);
            return &value_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // The key was checked to be new: added without looking it up again.
        auto& members = parent.get_ref<Json::object_t&>();
        members.emplace_back(std::move(key_), std::move(value));
        return &members.back().second;
    }

    bool scalar(Json&& value) {
        const Place place = placeOfNext();
        if (place == Place::Top)
            fail("the document is not a JSON object");
        if (place == Place::Built) {
            add(std::move(value));
            if (stack_.empty())
                handOver();
        }
        return true;
    }

    bool open(Json&& container) {
        if (open_.size() >= bounds_.depth)
            fail("values nested deeper than " + std::to_string(bounds_.depth) + " levels");
        const bool list = container.is_array();
        Place place = placeOfNext();
        if (place == Place::Top && list)
            fail("the document is not a JSON object");
        if (place == Place::Built && open_.size() == 1 && topKey_ == reading_.listKey && list) {
            place = Place::ListEntries;
            listSeen_ = true;
        }
        if (place == Place::Built)
            stack_.push_back(add(std::move(container)));
        open_.push_back({place, list});
        return true;
    }

    bool close() {
        const Place place = open_.back().place;
        open_.pop_back();
        if (place == Place::Built) {
            stack_.pop_back();
            if (stack_.empty())
                handOver();
        }
        return true;
    }

    // A whole member, or a whole entry of the list, is built.
    void handOver() {
        built_ = 0;
        Json value = std::move(value_);
        value_ = Json();
        if (open_.size() == 2 && open_.back().place == Place::ListEntries)
            reading_.entry(index_++, std::move(value));
        else if (reading_.member)
            reading_.member(topKey_, std::move(value));
    }

    std::string_view text_;
    const TextFeed& feed_;
    const std::string& name_;
    const JsonBounds& bounds_;
    const JsonReading& reading_;
    std::vector<Open> open_;
    std::set<std::string> topKeys_;
    std::string topKey_;
    std::string key_;
    // The member or entry being built, and where its open containers are.
    Json value_;
    std::vector<Json*> stack_;
    std::size_t built_ = 0;
    std::size_t index_ = 0;
    bool listSeen_ = false;
};

} // namespace

bool readBoundedJson(std::string_view text, const std::string& name, const JsonBounds& bounds,
                     const JsonReading& reading) {
    TextFeed feed(text, name, bounds.text);
    BoundedReader reader(text, feed, name, bounds, reading);
    Json::sax_parse(feed.begin(), feed.end(), &reader);
    return reader.listSeen();
}

void writeJson(JsonWriter& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::object:
        out.open('{');
        for (const auto& [key, member] : value.items()) {
            out.key(key);
            writeJson(out, member);
        }
        out.close('}');
        return;
    case Json::value_t::array:
        out.open('[');
        for (const Json& entry : value)
            writeJson(out, entry);
        out.close(']');
        return;
    case Json::value_t::string:
        out.string(value.get_ref<const std::string&>());
        return;
    case Json::value_t::boolean:
        out.boolean(value.get<bool>());
        return;
    case Json::value_t::number_integer:
        out.number(value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        out.unsignedNumber(value.get<std::uint64_t>());
        return;
    case Json::value_t::null:
        out.null();
        return;
    default:
        throw std::invalid_argument("a JSON value Pixmend does not write");
    }
}

std::string jsonText(const Json& value) {
    JsonWriter out(JsonWriter::Layout::Compact, JsonWriter::Escapes::Short);
    writeJson(out, value);
    return out.take();
}

} // namespace pixmend
