// A fake database session for the imports whose servers cannot run here
// (SQL Server, Oracle): it answers each statement by its exact text with the
// rows a test gave, and records every statement with its parameters.
// Statements it has no answer for fail with "unexpected statement", so a
// test sees every statement an import sends.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/tarnex_db.h"

namespace tarnex::fakedb {

// A cell: text (numbers as the server renders them) or raw bytes; nullopt is NULL.
using TCell = std::optional<std::string>;
using TRow = std::vector<TCell>;

struct TResult {
    std::vector<std::string> columns;
    std::vector<TRow> rows;
};

struct TStatement {
    std::string sql;
    std::vector<std::optional<std::string>> params;
};

inline TCell Bytes(const std::vector<uint8_t>& B) { return std::string(B.begin(), B.end()); }

class TRecordingSession : public TDbConnection {
public:
    // Answer for Sql whatever its parameters.
    void On(const std::string& Sql, TResult R) {
        fAnswers[Sql] = [R](const std::vector<std::optional<std::string>>&) { return R; };
    }
    // Answer that depends on the bound parameters.
    void On(const std::string& Sql, std::function<TResult(const std::vector<std::optional<std::string>>&)> F) {
        fAnswers[Sql] = std::move(F);
    }
    const std::vector<TStatement>& Statements() const { return fLog; }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& s : fLog) t.push_back(s.sql);
        return t;
    }

    void Execute(const std::string& Sql, const std::vector<std::optional<std::string>>& Params) override {
        Open(Sql, Params, 1);
    }
    std::unique_ptr<TDbQuery> Open(const std::string& Sql, const std::vector<std::optional<std::string>>& Params,
                                   int32_t) override {
        fLog.push_back({Sql, Params});
        const auto it = fAnswers.find(Sql);
        if (it == fAnswers.end()) throw EDatabaseError("unexpected statement: " + Sql);
        return std::make_unique<TQuery>(it->second(Params));
    }

private:
    class TQuery : public TDbQuery {
    public:
        explicit TQuery(TResult R) : fR(std::move(R)) {}
        bool Next() override { return ++fRow < static_cast<int64_t>(fR.rows.size()); }
        int32_t FieldCount() const override { return static_cast<int32_t>(fR.columns.size()); }
        const std::string& FieldName(int32_t i) const override { return fR.columns.at(static_cast<size_t>(i)); }
        bool IsNull(int32_t i) const override { return !Cell(i).has_value(); }
        std::string AsText(int32_t i) const override { return Cell(i).value_or(std::string()); }
        std::vector<uint8_t> AsBytes(int32_t i) const override {
            const std::string s = AsText(i);
            return {s.begin(), s.end()};
        }

    private:
        const TCell& Cell(int32_t i) const {
            if (fRow < 0 || fRow >= static_cast<int64_t>(fR.rows.size())) throw EDatabaseError("No current row");
            return fR.rows[static_cast<size_t>(fRow)].at(static_cast<size_t>(i));
        }
        TResult fR;
        int64_t fRow = -1;
    };

    std::map<std::string, std::function<TResult(const std::vector<std::optional<std::string>>&)>> fAnswers;
    std::vector<TStatement> fLog;
};

}  // namespace tarnex::fakedb
