#include "TStrings.h"

namespace wordtrie {

void TStringList::Clear() {
    text_.clear();
    ends_.clear();
}

void TStringList::Add(std::string_view line) {
    text_.append(line);
    ends_.push_back(text_.size());
}

std::string_view TStringList::Get(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(begin, ends_[index] - begin);
}

void TStringList::Reserve(std::size_t lines, std::size_t bytes) {
    ends_.reserve(lines);
    text_.reserve(bytes);
}

std::string TStringList::Joined(std::string_view separator) const {
    std::string out;
    out.reserve(text_.size() + ends_.size() * separator.size());
    for (std::size_t i = 0; i < ends_.size(); ++i) {
        out.append(Get(i));
        out.append(separator);
    }
    return out;
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(ends_.size());
    for (std::size_t i = 0; i < ends_.size(); ++i) out.emplace_back(Get(i));
    return out;
}

}  // namespace wordtrie
