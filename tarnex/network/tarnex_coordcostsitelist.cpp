// The coordinate-cost site list and its text file.
#include "network/tarnex_coordcostsitelist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_io.h"

namespace tarnex {

double TCoordCostSiteList::xmin() const {
    if (FCount == 0) throw EOutOfRange("The site list is empty");
    double r = FList[0].P.x;
    for (int32_t i = 1; i < FCount; ++i) r = std::min(r, FList[static_cast<size_t>(i)].P.x);
    return r;
}

double TCoordCostSiteList::xmax() const {
    if (FCount == 0) throw EOutOfRange("The site list is empty");
    double r = FList[0].P.x;
    for (int32_t i = 1; i < FCount; ++i) r = std::max(r, FList[static_cast<size_t>(i)].P.x);
    return r;
}

std::string SiteFileReal(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? " NAN" : (value < 0 ? "-INF" : " INF");
    // to_chars rounds the exact binary value to 15 significant digits:
    // "1.50000000000000e+00"; the exponent is then widened to 4 digits.
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    const std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e = s.find('e');
    std::string out;
    out.reserve(23);
    out += std::signbit(value) && value != 0 ? '-' : ' ';
    out.append(s.substr(0, e));
    out += 'E';
    out += s[e + 1];
    const std::string_view digits = s.substr(e + 2);
    out.append(digits.size() < 4 ? 4 - digits.size() : 0, '0');
    out.append(digits);
    return out;
}

void TPolyGeneration::Export2Txt(const std::string& filename) const {
    std::string text;
    const auto flushTo = [&](TVeskStream& s) {
        s.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
        text.clear();
    };
    TVeskFileStream file(filename, fmCreate);
    try {
        text += std::to_string(StartPoints.size()) + "\r\n";
        for (const TFloatPoint& p : StartPoints) {
            text += SiteFileReal(p.x) + " " + SiteFileReal(p.y) + "\r\n";
            if (text.size() > 1048576) flushTo(file);
        }
        text += std::to_string(CoordCostSiteList.Count()) + "\r\n";
        for (const TCoordCostSite& s : CoordCostSiteList) {
            text += SiteFileReal(static_cast<double>(s.Cost)) + " " + std::to_string(s.Site) + " " + SiteFileReal(s.P.x) +
                    " " + SiteFileReal(s.P.y) + "\r\n";
            if (text.size() > 1048576) flushTo(file);
        }
        flushTo(file);
    } catch (...) {
        // A file cut short must not pass for a complete one.
        std::error_code ec;
        std::filesystem::remove(filename, ec);
        throw;
    }
}

namespace {

// Free-format reading of the site file held in memory, with line numbers
// for the messages.
class TSiteFileParser {
public:
    TSiteFileParser(const std::string& file, std::string text) : FFile(file), FText(std::move(text)) {}

    [[noreturn]] void Fail(const std::string& what) const {
        throw EInOutError(Format("%s: %s", {FFile, what}));
    }
    size_t Remaining() const { return FText.size() - FPos; }
    int32_t Line() const { return FLine; }

    // The next token after blanks, tabs and line ends; empty at the end.
    std::string_view Token() {
        while (FPos < FText.size() && IsSpace(FText[FPos])) {
            if (FText[FPos] == '\n') ++FLine;
            ++FPos;
        }
        const size_t start = FPos;
        while (FPos < FText.size() && !IsSpace(FText[FPos])) ++FPos;
        return std::string_view(FText).substr(start, FPos - start);
    }
    bool Real(double& v) {
        const std::string_view t = FLast = Token();
        if (t.empty()) return false;
        std::string_view digits = t;
        if (digits.size() > 1 && digits[0] == '+') digits.remove_prefix(1);
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // nan and inf parse, but no coordinate or cost means them.
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || !std::isfinite(v))
            Fail(Format("line %d: \"%s\" is not a number", {FLine, std::string(t)}));
        return true;
    }
    // A real that a cost keeps: within the range of a single.
    bool Single(float& v) {
        double d = 0;
        if (!Real(d)) return false;
        // Half a unit in the last place above the largest single: what
        // lies below still rounds to it (its own written form does).
        constexpr double SingleLimit = 0x1.ffffffp+127;
        if (std::fabs(d) >= SingleLimit)
            Fail(Format("line %d: the cost \"%s\" is beyond the range of a single", {FLine, std::string(FLast)}));
        v = static_cast<float>(d);
        return true;
    }
    bool Integer(int64_t& v) {
        std::string_view t = Token();
        if (t.empty()) return false;
        std::string_view digits = t;
        if (digits.size() > 1 && digits[0] == '+') digits.remove_prefix(1);
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size())
            Fail(Format("line %d: \"%s\" is not an integer", {FLine, std::string(t)}));
        return true;
    }
    // Past the end of the current line.
    void SkipLine() {
        while (FPos < FText.size() && FText[FPos] != '\n') ++FPos;
        if (FPos < FText.size()) {
            ++FPos;
            ++FLine;
        }
    }
    // A count that the rest of the file can hold with records of at least
    // minChars characters each (their numbers, blanks and line end).
    int32_t Count(const char* what, size_t minChars) {
        int64_t n = 0;
        if (!Integer(n)) Fail(Format("the file ends before the number of %s", {what}));
        const int32_t line = FLine;
        SkipLine();
        if (n < 0) Fail(Format("line %d: the number of %s is negative (%d)", {line, what, n}));
        if (static_cast<uint64_t>(n) > (Remaining() + 1) / minChars)
            Fail(Format("line %d: %d %s are more than the file can hold", {line, n, what}));
        return static_cast<int32_t>(n);
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    std::string FFile;
    std::string FText;
    size_t FPos = 0;
    int32_t FLine = 1;
    std::string_view FLast;  // the last real's text, for messages
};

std::string ReadWholeFile(const std::string& filename) {
    TVeskFileStream f(filename, fmOpenRead);
    const int64_t size = f.GetSize();
    if (size < 0 || size > std::numeric_limits<int32_t>::max())
        throw EInOutError(Format("%s: the file is too large", {filename}));
    std::string text(static_cast<size_t>(size), '\0');
    f.ReadBuffer(text.data(), static_cast<int32_t>(size));
    return text;
}

}  // namespace

void TPolyGeneration::ImportFromText(const std::string& filename) {
    TSiteFileParser p(filename, ReadWholeFile(filename));
    // Everything is read into these first, so a damaged file changes nothing.
    const int32_t nPoints = p.Count("start points", 4);
    TFloatPointArray points(static_cast<size_t>(nPoints));
    for (int32_t i = 0; i < nPoints; ++i) {
        if (!p.Real(points[static_cast<size_t>(i)].x) || !p.Real(points[static_cast<size_t>(i)].y))
            p.Fail(Format("the file ends after %d of %d start points", {i, nPoints}));
        p.SkipLine();
    }
    const int32_t nSites = p.Count("sites", 8);
    std::vector<TCoordCostSite> sites(static_cast<size_t>(nSites));
    for (int32_t i = 0; i < nSites; ++i) {
        TCoordCostSite& s = sites[static_cast<size_t>(i)];
        float cost = 0;
        int64_t site = 0;
        bool got = p.Single(cost);
        const int32_t line = p.Line();
        got = got && p.Integer(site) && p.Real(s.P.x) && p.Real(s.P.y);
        if (!got) p.Fail(Format("the file ends after %d of %d sites", {i, nSites}));
        // A site names one of the start points, or none (65535).
        if (site != 65535 && (site < 0 || site >= nPoints))
            p.Fail(Format("line %d: site number %d names no start point", {line, site}));
        s.Cost = cost;
        s.Site = static_cast<int32_t>(site);
        s.infotype = 2;
        p.SkipLine();
    }
    StartPoints = std::move(points);
    for (const TCoordCostSite& s : sites) CoordCostSiteList.Add(s);
    // The file's sites carry no reach of the links.
    HasLinkReach = false;
    LinkReach.clear();
    LinkStarts.clear();
}

}  // namespace tarnex
