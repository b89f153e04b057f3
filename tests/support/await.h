#pragma once

#include <QCoroTask>
#include <QtGlobal>

#include <exception>
#include <optional>
#include <utility>

namespace rododav::test {

// Runs `task` to its end on a local event loop and gives its result, or
// rethrows its exception. (QCoro::waitFor never returns when the task throws.)
template <class T> T await(QCoro::Task<T> task)
{
    std::exception_ptr error;
    std::optional<T> result;
    auto run = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(run());
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

inline void await(QCoro::Task<> task)
{
    std::exception_ptr error;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(run());
    if (error) {
        std::rethrow_exception(error);
    }
}

// Runs `task`, which must fail with `Error`, and gives that error.
template <class Error, class T> Error awaitFailure(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const Error& error) {
        return error;
    }
    qFatal("the task did not fail");
}

} // namespace rododav::test
