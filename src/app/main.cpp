// Program entry: command line, end signals, fonts, the splash window, then the main window.
#include "command_line.h"
#include "end_signals.h"
#include "form1.h"
#include "font_check.h"
#include "form2.h"
#include "language.h"
#include "platform/paths.h"
#include "reader_messages.h"
#include "trend/trend_window.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTextStream>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace tessaro;

int main(int argc, char* argv[]) {
    const CommandLine line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help:
        std::printf("%s", help_text(paths::config_dir().toStdString()).c_str());
        return 0;
    case CommandLine::Action::Version: std::printf("tessaro %s\n", TESSARO_VERSION); return 0;
    case CommandLine::Action::Refuse:
        std::fprintf(stderr, "tessaro: %s\n%s\n", line.problem.c_str(), usage_line().c_str());
        return kBadCommandLineStatus;
    case CommandLine::Action::Run: break;
    }

    QApplication app(argc, argv); // takes Qt's own options out of argv
    filter_stale_reader_messages();
    // Under a file size limit (ulimit -f) a write past it must fail with EFBIG and be reported like
    // a full disk, not kill the program with its port, lock file and live log left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::unique_ptr<Form1> main_window;

    // A termination request ends the program as Exit does: port closed, its lock file removed.
    EndSignals end_signals;
    QObject::connect(&end_signals, &EndSignals::received, [&main_window] {
        if (main_window)
            main_window->exit_program();
        else
            QCoreApplication::exit(0);
    });
    Q_INIT_RESOURCE(resources); // the pictures live in a static library
    QApplication::setApplicationName(QStringLiteral("tessaro"));
    QApplication::setApplicationVersion(QStringLiteral(TESSARO_VERSION));
    // Docks and task bars match the window to its menu entry by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.tessaro.tessaro"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tessaro.svg")));
    substitute_designed_fonts();
    // The designed texts unless the command line or the settings ask for a translation; loaded
    // before any window is made, since the windows take their texts when they are built.
    QString language_warning;
    const Language language = line.language ? *line.language : remembered_language(settings_file(), &language_warning);
    if (!language_warning.isEmpty()) std::fprintf(stderr, "tessaro: %s\n", language_warning.toLocal8Bit().constData());
    QTranslator translator;
    if (load_translation(translator, language, QLocale::system())) QCoreApplication::installTranslator(&translator);
    // Once, at start: the window works without such a font, but its Chinese texts are boxes.
    if (const QString warning = missing_cjk_font_warning(); !warning.isEmpty())
        std::fprintf(stderr, "%s\n", warning.toLocal8Bit().constData());
    // The designed font belongs to the designed windows, which set it on themselves: standard
    // dialogs (files, messages, printing) and the program's newer windows keep the desktop's font.

    // --recording: the trend window opens beside the splash; the main window comes as always.
    QPointer<QWidget> trend_window;
    if (!line.recording.empty())
        trend_window = trend::TrendWindow::open_recording(QString::fromLocal8Bit(line.recording.c_str()));
    // An end signal while a refusal of the recording was on show ended the box's own event loop; the
    // main one would start afresh and never hear of it.
    if (end_signals.ending()) {
        delete trend_window;
        return 0;
    }

    auto* splash = new Form2;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(splash, &Form2::entered, [&] {
        main_window = std::make_unique<Form1>();
        main_window->show_loaded();
        splash->close();
        main_window->activateWindow(); // the keyboard goes on where the splash left it
    });
    splash->move(splash->screen()->availableGeometry().center() - splash->rect().center());
    splash->show();
    splash->activateWindow();
    // The recording asked for on the command line is what the operator wants to see first: above
    // the splash, with the keyboard.
    if (trend_window) {
        trend_window->raise();
        trend_window->activateWindow();
    }
    const int rc = QApplication::exec();
    main_window.reset();
    delete trend_window;
    return rc;
}
