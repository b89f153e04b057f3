#include "app/app_quitter.h"

#include "core/container/container.h"
#include "core/database/app_database.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace rododav {

namespace {
    constexpr const char* kComponent = "App";
}

AppQuitter::AppQuitter(
    CloseDatabase closeDatabase, DestroyWindow destroyWindow, ExitProcess exitProcess, OneShotTimers* timers, QObject* parent)
    : QObject(parent), m_closeDatabase(std::move(closeDatabase)), m_destroyWindow(std::move(destroyWindow)),
      m_exitProcess(exitProcess ? std::move(exitProcess) : ExitProcess(&AppQuitter::exitProcess)),
      m_ownTimers(timers ? nullptr : std::make_unique<QtOneShotTimers>()), m_timers(timers ? *timers : *m_ownTimers)
{
}

AppQuitter::~AppQuitter()
{
    if (m_timeout) {
        m_timers.cancel(m_timeout);
    }
}

void AppQuitter::quitApp()
{
    if (m_quitting) {
        return;
    }
    m_quitting = true;
    m_timeout = m_timers.start(kCloseTimeout, [this] {
        m_timeout = 0;
        log::warning(kComponent, QStringLiteral("Database close timed out; quitting anyway"));
        finish(ExitPath::Abandon);
    });
    fireAndForget(closeThenFinish(), QStringLiteral("App"));
}

QCoro::Task<> AppQuitter::closeThenFinish()
{
    QPointer<AppQuitter> self(this);
    ExitPath path = ExitPath::Orderly;
    try {
        if (m_closeDatabase) {
            QCoro::Task<> closed = m_closeDatabase();
            co_await closed;
        }
    } catch (const std::exception& e) {
        log::warning(kComponent, QStringLiteral("Database close failed: ") + QString::fromUtf8(e.what()));
        path = ExitPath::Abandon;
    } catch (...) {
        path = ExitPath::Abandon;
    }
    if (self) {
        self->finish(path);
    }
}

void AppQuitter::finish(ExitPath path)
{
    if (m_finished) {
        return; // the close came back after the time-out, or the other way round
    }
    m_finished = true;
    if (m_timeout) {
        m_timers.cancel(m_timeout);
        m_timeout = 0;
    }
    try {
        if (m_destroyWindow) {
            m_destroyWindow();
        }
    } catch (...) {
        log::warning(kComponent, QStringLiteral("Destroying the window failed; quitting anyway"));
    }
    m_exitProcess(0, path);
}

void AppQuitter::exitProcess(int code, ExitPath path)
{
    if (path == ExitPath::Abandon) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    QCoreApplication::exit(code);
}

const Provider<AppQuitter> appQuitterProvider { "appQuitterProvider", [](Container&) {
                                                   return std::make_unique<AppQuitter>([] { return AppDatabase::closeDatabase(); },
                                                       [] {
                                                           const auto windows = QGuiApplication::topLevelWindows();
                                                           for (QWindow* window : windows) {
                                                               window->destroy();
                                                           }
                                                       });
                                               } };

void quitApp(Container& container)
{
    container.read(appQuitterProvider).quitApp();
}

} // namespace rododav
