// The one writer of every JSON text Pixmend prints or writes: values go in
// one after the other and the writer puts the separators, the layout and the
// escapes. Texts are written as given (they must be UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

class JsonWriter {
  public:
    enum class Layout {
        Compact,  // {"a":1,"b":[2,3]}: what the page reads
        Spaced,   // {"a": 1, "b": [2, 3]}, with a line break where lineBreak asks for one
        Indented, // every member and entry on a line of its own, two spaces a level
    };
    // How control characters in texts are written: all of them as \u00XX
    // (and DEL too), or \b, \f, \n, \r and \t in their short forms.
    enum class Escapes { Unicode, Short };

    explicit JsonWriter(Layout layout = Layout::Compact, Escapes escapes = Escapes::Unicode)
        : layout_(layout), escapes_(escapes) {}

    // Objects open with '{' and lists with '['; close takes the same bracket's pair.
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view value);
    JsonWriter& number(std::int64_t value);
    JsonWriter& unsignedNumber(std::uint64_t value);
    // A number already in decimal form, as printf's %g gives it.
    JsonWriter& decimal(std::string_view digits);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    // In the Spaced layout: the next member or entry begins a new line,
    // indented by that many spaces.
    JsonWriter& lineBreak(int indent);

    std::string take() { return std::move(text_); }

    // text as a JSON string, quotes included.
    static std::string quoted(std::string_view text, Escapes escapes = Escapes::Unicode);

  private:
    // Before a member or an entry: the separator from the one before.
    void separate();
    void newLine(std::size_t depth);

    Layout layout_;
    Escapes escapes_;
    std::string text_;
    // Per open object or list: whether it holds anything yet.
    std::vector<bool> filled_;
    bool afterKey_ = false;
    int lineBreak_ = -1;
};

} // namespace pixmend
