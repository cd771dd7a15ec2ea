// Dialogs answered from a script: each file or folder dialog takes the next
// queued answer (nothing queued means the user cancels), and every call is
// recorded with what the dialog was shown.
#pragma once

#include "Dialogs.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

struct DialogCall {
    enum Kind { Open, Save, Folder, Error, Information, Question };
    Kind kind;
    QString caption; // message caption, folder title
    QString text; // message text
    QString filter, defaultExt, fileName; // file dialogs: the state they were shown with
};

class ScriptedDialogs : public Dialogs {
public:
    struct Answer {
        bool cancel;
        QString path;
    };
    std::deque<Answer> answers;
    std::vector<DialogCall> calls;
    // Runs at every call, after it is recorded (to look at the window while
    // the dialog would be up).
    std::function<void(const DialogCall &)> onCall;

    void answer(const QString &path) { answers.push_back({false, path}); }
    void cancel() { answers.push_back({true, {}}); }
    void reset()
    {
        answers.clear();
        calls.clear();
        onCall = nullptr;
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
        record({DialogCall::Open, {}, {}, s.Filter, s.DefaultExt, s.FileName});
        return next();
    }
    std::optional<QString> saveFile(QWidget *, const FileDialogState &s) override
    {
        record({DialogCall::Save, {}, {}, s.Filter, s.DefaultExt, s.FileName});
        return next();
    }
    std::optional<QString> chooseFolder(QWidget *, const QString &title) override
    {
        record({DialogCall::Folder, title, {}, {}, {}, {}});
        return next();
    }
    void error(QWidget *, const QString &caption, const QString &text) override
    {
        record({DialogCall::Error, caption, text, {}, {}, {}});
    }
    void information(QWidget *, const QString &caption, const QString &text) override
    {
        record({DialogCall::Information, caption, text, {}, {}, {}});
    }
    // A question takes the next queued answer: any path means Yes, a
    // cancel (or nothing queued) No.
    bool confirm(QWidget *, const QString &caption, const QString &text) override
    {
        record({DialogCall::Question, caption, text, {}, {}, {}});
        return next().has_value();
    }

private:
    void record(DialogCall call)
    {
        calls.push_back(std::move(call));
        if (onCall)
            onCall(calls.back());
    }
    std::optional<QString> next()
    {
        if (answers.empty())
            return std::nullopt;
        const Answer a = answers.front();
        answers.pop_front();
        if (a.cancel)
            return std::nullopt;
        return a.path;
    }
};
