#pragma once

#include "core/container/async_value.h"
#include "core/container/container_controller.h"
#include "core/models/project.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTime>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

namespace rododav {

class Container;
class DialogOpener;
class RododavApi;
class ToastNotifier;

// The logic of the manual entry form (page at "/manual", or the content of
// the timer screen's dialog when `isDialog`): the project, a date within the
// last 30 days, a start and an end time on that date and a description;
// validates, creates the entry and words the server's refusals. The projects
// are the shared `projectsProvider`; the pickers open on the window's dialog
// host.
//
// QML sets `container` (the AppContainer singleton); tests use the second
// constructor.
class ManualEntryController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isDialog MEMBER m_isDialog NOTIFY isDialogChanged)
    Q_PROPERTY(bool projectsLoading READ projectsLoading NOTIFY projectsChanged)
    Q_PROPERTY(bool projectsFailed READ projectsFailed NOTIFY projectsChanged)
    Q_PROPERTY(QStringList projectNames READ projectNames NOTIFY projectsChanged)
    Q_PROPERTY(QStringList projectIds READ projectIds NOTIFY projectsChanged)
    Q_PROPERTY(QString selectedProjectId READ selectedProjectId WRITE setSelectedProjectId NOTIFY formChanged)
    Q_PROPERTY(int selectedProjectIndex READ selectedProjectIndex NOTIFY formChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY formChanged)
    Q_PROPERTY(QDate date READ date NOTIFY formChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY formChanged)
    Q_PROPERTY(QDate firstDate READ firstDate NOTIFY formChanged)
    Q_PROPERTY(QDate lastDate READ lastDate NOTIFY formChanged)
    Q_PROPERTY(QTime startTime READ startTime NOTIFY formChanged)
    Q_PROPERTY(QTime endTime READ endTime NOTIFY formChanged)
    Q_PROPERTY(QString startTimeText READ startTimeText NOTIFY formChanged)
    Q_PROPERTY(QString endTimeText READ endTimeText NOTIFY formChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY formChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY formChanged)

public:
    explicit ManualEntryController(QObject* parent = nullptr);
    // `afterCreate` runs after a successful create in page form (the
    // container's form reloads today's entries).
    ManualEntryController(RododavApi& api, ToastNotifier& toasts, AsyncValue<QList<Project>>& projects, DialogOpener& dialogs,
        Clock clock = {}, QObject* parent = nullptr);
    ~ManualEntryController() override;

    void setAfterCreate(std::function<void()> afterCreate) { m_afterCreate = std::move(afterCreate); }

    bool projectsLoading() const;
    bool projectsFailed() const;
    QStringList projectNames() const;
    QStringList projectIds() const;

    QString selectedProjectId() const { return m_selectedProjectId.value_or(QString()); }
    void setSelectedProjectId(const QString& id);
    int selectedProjectIndex() const;
    QString description() const { return m_description; }
    void setDescription(const QString& text);
    QDate date() const { return m_date; }
    QString dateText() const;
    QDate firstDate() const;
    QDate lastDate() const;
    QTime startTime() const { return m_startTime; }
    QTime endTime() const { return m_endTime; }
    QString startTimeText() const;
    QString endTimeText() const;
    bool isSubmitting() const { return m_submitting; }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }

    // The pickers, on the dialog host: a chosen value replaces the field's, a
    // cancelled picker changes nothing.
    Q_INVOKABLE void openDatePicker();
    Q_INVOKABLE void openTimePicker(bool start);
    QCoro::Task<> _pickDate();
    QCoro::Task<> _pickTime(bool start);

    // The pickers' answers. A date outside the last 30 days is refused
    // (false), as the date picker offers none.
    Q_INVOKABLE bool pickDate(const QDate& date);
    Q_INVOKABLE void pickStartTime(int hour, int minute);
    Q_INVOKABLE void pickEndTime(int hour, int minute);
    Q_INVOKABLE void selectProjectAt(int index);

    Q_INVOKABLE void submit();
    QCoro::Task<> _submit();

    // The text the user sees for a failed create.
    static QString _humanizeBackendError(std::exception_ptr error);
    // "EEE, MMM d, yyyy" and the locale's short time.
    static QString formatDate(const QDate& date);
    static QString formatTime(const QTime& time);
    static QString formatTime(const QTime& time, const QLocale& locale);

signals:
    void isDialogChanged();
    void projectsChanged();
    void formChanged();
    // Dialog form, after a successful create: the dialog closes with no value.
    void closeRequested();
    void submitFinished();

private:
    void attach(Container* container) override;
    void attach(RododavApi& api, ToastNotifier& toasts, AsyncValue<QList<Project>>& projects, DialogOpener& dialogs);
    QDateTime localNow() const;
    void resetTimes();
    void setError(std::optional<QString> message);

    QPointer<Container> m_scope; // the signed-in person's identity scope
    RododavApi* m_api = nullptr;
    ToastNotifier* m_toasts = nullptr;
    Clock m_clock;
    QPointer<AsyncValue<QList<Project>>> m_projects; // shared, not owned
    QPointer<DialogOpener> m_dialogs;
    std::function<void()> m_afterCreate;

    bool m_isDialog = false;
    std::optional<QString> m_selectedProjectId;
    QString m_description;
    QDate m_date;
    QTime m_startTime;
    QTime m_endTime;
    bool m_submitting = false;
    std::optional<QString> m_errorMessage;
};

} // namespace rododav
