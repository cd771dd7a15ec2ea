#include "Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Our own texts use CR LF line breaks; Qt's labels want LF alone.
QString forDisplay(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String("\n")); }

void messageBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    QMessageBox box(icon, caption, forDisplay(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void setUp(QFileDialog &dlg, const FileDialogState &state)
{
    dlg.setNameFilters(qtNameFilters(state.Filter));
    if (!state.FileName.isEmpty())
        dlg.selectFile(state.FileName);
}

} // namespace

QString withDefaultExt(const QString &path, const QString &defaultExt)
{
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (defaultExt.isEmpty() || last.isEmpty() || last.contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + defaultExt;
}

QStringList qtNameFilters(const QString &filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // The description usually repeats the patterns in brackets; Qt reads
        // the patterns from there, so give it ours instead.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open > 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(open).trimmed();
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << (p.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : p.trimmed());
        out << description + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

bool executeOpenDialog(Dialogs &dialogs, QWidget *parent, FileDialogState &state)
{
    auto chosen = dialogs.openFile(parent, state);
    if (!chosen)
        return false;
    // An existing file is taken as named; otherwise the name typed without
    // an extension means the default one.
    state.FileName = QFileInfo::exists(*chosen) ? *chosen : withDefaultExt(*chosen, state.DefaultExt);
    return true;
}

bool executeSaveDialog(Dialogs &dialogs, QWidget *parent, FileDialogState &state)
{
    auto chosen = dialogs.saveFile(parent, state);
    if (!chosen)
        return false;
    state.FileName = withDefaultExt(*chosen, state.DefaultExt);
    return true;
}

std::optional<QString> QtDialogs::openFile(QWidget *parent, const FileDialogState &state)
{
    QFileDialog dlg(parent);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    setUp(dlg, state);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}

std::optional<QString> QtDialogs::saveFile(QWidget *parent, const FileDialogState &state)
{
    QFileDialog dlg(parent);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // An existing file is replaced without a question.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    setUp(dlg, state);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}

std::optional<QString> QtDialogs::chooseFolder(QWidget *parent, const QString &title)
{
    const QString dir = QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

void QtDialogs::error(QWidget *parent, const QString &caption, const QString &text)
{
    messageBox(parent, QMessageBox::Critical, caption, text);
}

void QtDialogs::information(QWidget *parent, const QString &caption, const QString &text)
{
    messageBox(parent, QMessageBox::Information, caption, text);
}

bool QtDialogs::confirm(QWidget *parent, const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Question, caption, forDisplay(text), QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
