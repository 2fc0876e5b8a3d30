#pragma once

#include <string>
#include <string_view>
#include <vector>

// A list of text lines with the console's line rules. Lines are UTF-8 and hold no line breaks.
//
// Text assigned with SetText is split at CR LF, a lone CR or a lone LF; a break at the very end
// makes no extra empty line, so "a\r\n" is one line and "" is none. Text read with GetText is
// every line followed by CR LF, so a list with lines always reads back ending in CR LF.
//
// TStrings is the interface that editors and the query component share; TStringList is the
// plain in-memory list. Not thread-safe; GUI thread only where the backing store is a widget.
class TStrings {
public:
    virtual ~TStrings() = default;

    virtual int Count() const = 0;
    // Index in [0, Count()); out of range throws EListError.
    virtual std::string Get(int Index) const = 0;
    virtual void Put(int Index, std::string_view S) = 0;
    // Index in [0, Count()]; Count() appends.
    virtual void Insert(int Index, std::string_view S) = 0;
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;

    int Add(std::string_view S);
    std::string operator[](int Index) const { return Get(Index); }

    virtual std::string GetText() const;
    virtual void SetText(std::string_view Text);
    void Assign(const TStrings& Source);

    // The split used by SetText, for callers that need the lines without a list.
    static std::vector<std::string> SplitLines(std::string_view Text);
};

class TStringList : public TStrings {
public:
    TStringList() = default;
    explicit TStringList(std::string_view Text) : Items(SplitLines(Text)) {}

    int Count() const override { return static_cast<int>(Items.size()); }
    std::string Get(int Index) const override;
    void Put(int Index, std::string_view S) override;
    void Insert(int Index, std::string_view S) override;
    void Delete(int Index) override;
    void Clear() override { Items.clear(); }

    std::string GetText() const override;
    void SetText(std::string_view Text) override { Items = SplitLines(Text); }

    // The line itself, without a copy. Index in [0, Count()).
    const std::string& Line(int Index) const { return Items[static_cast<size_t>(Index)]; }

private:
    std::vector<std::string> Items;
};
