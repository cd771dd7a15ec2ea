// Dialogs answered from a script: each file or folder dialog takes the next
// queued answer (nothing queued means the user cancels), and every call is
// recorded with what the dialog was shown.
#pragma once

#include "Dialogs.h"

#include <QString>

#include <deque>
#include <optional>
#include <vector>

struct DialogCall {
    enum Kind { Open, Save, Folder, Error, Information };
    Kind kind;
    QString caption; // message caption, folder title
    QString text;    // message text
    QString filter, defaultExt, fileName; // file dialogs: the state they were shown with
};

class ScriptedDialogs : public Dialogs {
public:
    std::deque<std::optional<QString>> answers;
    std::vector<DialogCall> calls;

    void answer(const QString &path) { answers.push_back(path); }
    void cancel() { answers.push_back(std::nullopt); }
    void reset()
    {
        answers.clear();
        calls.clear();
    }

    std::vector<DialogCall> callsOf(DialogCall::Kind kind) const
    {
        std::vector<DialogCall> out;
        for (const auto &c : calls)
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }

    std::optional<QString> openFile(QWidget *, const FileDialogState &s) override
    {
        calls.push_back({DialogCall::Open, {}, {}, s.Filter, s.DefaultExt, s.FileName});
        return next();
    }
    std::optional<QString> saveFile(QWidget *, const FileDialogState &s) override
    {
        calls.push_back({DialogCall::Save, {}, {}, s.Filter, s.DefaultExt, s.FileName});
        return next();
    }
    std::optional<QString> chooseFolder(QWidget *, const QString &title) override
    {
        calls.push_back({DialogCall::Folder, title, {}, {}, {}, {}});
        return next();
    }
    void error(QWidget *, const QString &caption, const QString &text) override
    {
        calls.push_back({DialogCall::Error, caption, text, {}, {}, {}});
    }
    void information(QWidget *, const QString &caption, const QString &text) override
    {
        calls.push_back({DialogCall::Information, caption, text, {}, {}, {}});
    }

private:
    std::optional<QString> next()
    {
        if (answers.empty())
            return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};
