#include "TStrings.h"

#include <algorithm>

namespace wordtrie {

void TStringList::Clear() {
    text_.clear();
    narrow_.clear();
    wide_.clear();
}

void TStringList::Add(std::string_view line) {
    text_.append(line);
    const std::size_t end = text_.size();
    if (wide_.empty() && end <= narrowBytes_) {
        narrow_.push_back(static_cast<std::uint32_t>(end));
        return;
    }
    if (wide_.empty()) {
        wide_.reserve(narrow_.size() * 2 + 1);
        wide_.assign(narrow_.begin(), narrow_.end());
        decltype(narrow_)().swap(narrow_);
    }
    wide_.push_back(end);
}

std::string_view TStringList::Get(std::size_t index) const {
    const std::size_t begin = Offset(index);
    return std::string_view(text_).substr(begin, End(index) - begin);
}

void TStringList::Reserve(std::size_t lines, std::size_t bytes) {
    if (wide_.empty())
        narrow_.reserve(lines);
    else
        wide_.reserve(lines);
    text_.reserve(bytes);
}

void TStringList::ReserveMore(std::size_t lines, std::size_t bytes) {
    Reserve(Count() + lines, text_.size() + bytes);
}

void TStringList::ReleaseSpare() {
    // The string's terminator is the first byte past its size: keep it.
    THugePageAllocator<char>::ReleaseTail(text_.data(), text_.size() + 1, text_.capacity() + 1);
    THugePageAllocator<std::uint32_t>::ReleaseTail(narrow_.data(), narrow_.size(),
                                                   narrow_.capacity());
    THugePageAllocator<std::size_t>::ReleaseTail(wide_.data(), wide_.size(), wide_.capacity());
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(Count());
    for (std::size_t i = 0; i < Count(); ++i) out.emplace_back(Get(i));
    return out;
}

void AppendLines(std::string_view text, TStrings& list) {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    // Exact for LF, CR LF and CR files; only a hint for mixed ones.
    const auto lf = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const auto cr = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    const bool openLast = !text.empty() && text.back() != '\n' && text.back() != '\r';
    list.ReserveMore(std::max(lf, cr) + openLast, text.size() - std::min(text.size(), lf + cr));
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const char* eol = p;
        while (eol != end && *eol != '\n' && *eol != '\r') ++eol;
        list.Add(std::string_view(p, static_cast<std::size_t>(eol - p)));
        if (eol == end) break;
        p = eol + 1;
        if (*eol == '\r' && p != end && *p == '\n') ++p;
    }
}

std::string JoinLines(const TStrings& list) {
    const std::size_t count = list.Count();
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) bytes += list.Get(i).size() + 2;
    std::string text;
    text.reserve(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        text.append(list.Get(i));
        text.append("\r\n");
    }
    return text;
}

}  // namespace wordtrie
