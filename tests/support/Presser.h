#pragma once

#include <QProcessEnvironment>

/// An environment in which a program, once its event loop runs, presses the buttons or menu entries
/// with these texts and then prints the titles of its visible windows. For tests that link
/// `presser`.
inline QProcessEnvironment pressing(const QStringList &texts)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_PLUGIN_PATH", PELLIMOR_TEST_PLUGIN_FOLDER);
    environment.insert("QT_QPA_GENERIC_PLUGINS", "presser:" + texts.join(':'));
    return environment;
}
