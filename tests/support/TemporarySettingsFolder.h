#pragma once

// Points every QSettings made from now on at a fresh temporary folder, so a
// test never reads or writes the user's own settings. Sets the organisation
// and application names the program uses. The folder goes at destruction; the
// next instance points QSettings at its own.
// Header only: QtCore is all it needs.

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

class TemporarySettingsFolder
{
public:
    TemporarySettingsFolder()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Tallowmere"));
        QCoreApplication::setApplicationName(QStringLiteral("Malleo Audio Processor"));
        for (QSettings::Format format : { QSettings::NativeFormat, QSettings::IniFormat }) {
            QSettings::setPath(format, QSettings::UserScope, m_folder.path());
            QSettings::setPath(format, QSettings::SystemScope, m_folder.path() + "/system");
        }
    }

    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

}
