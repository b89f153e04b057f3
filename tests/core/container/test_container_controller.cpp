// The `container` property every controller takes from QML: which objects
// each rule takes, that the change signal fires only when the container held
// really changes, and that a binding to the identity scope ends with the
// container it was made for.
#include "core/container/container.h"
#include "core/container/container_controller.h"
#include "core/identity/identity_scope.h"
#include "support/test_identity.h"

#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

// Registers the enum with the meta-type system so a QTest data column can hold it.
Q_DECLARE_METATYPE(rododav::ContainerRule)

namespace {
// Names what it was attached to, and who each scope it was bound to is for.
class Probe : public ContainerController {
public:
    // Each attach is recorded through nameOf as a string, so tests compare the attach history as a
    // plain list.
    Probe(ContainerRule rule, std::function<QString(Container*)> nameOf) : ContainerController(rule), m_nameOf(std::move(nameOf)) { }

    // When set, every attach to a non-null container also binds to that container's identity scope
    // and records whose scope it hears.
    bool followsScope = false;
    QStringList attached;
    QStringList scopes;

private:
    // Called by the base class with the container now held; it gets nullptr when the controller
    // lets go, which nameOf turns into "none".
    void attach(Container* container) override
    {
        attached << m_nameOf(container);
        if (followsScope && container) {
            // The callback records the current user id, or "nobody" for a null scope; it runs once
            // on binding, which is why the first user id appears before any change.
            followIdentityScope(
                *this, [this](IdentityScope* scope) { scopes << (scope ? scope->identity().userId : QStringLiteral("nobody")); });
        }
    }

    std::function<QString(Container*)> m_nameOf;
};
} // namespace

class TestContainerController : public QObject {
    Q_OBJECT

    struct World {
        // Two containers, each with its own test identity, plus a plain QObject to pass where a
        // container is expected.
        Container a;
        Container b;
        QObject notAContainer;
        TestIdentity inA { a, "ann" };
        TestIdentity inB { b, "bob" };

        // Maps the data's names to objects: "A", "B", "plain", and any other name, such as "none",
        // to nullptr.
        QObject* object(const QString& name)
        {
            if (name == "A") {
                return &a;
            }
            if (name == "B") {
                return &b;
            }
            return name == "plain" ? &notAContainer : nullptr;
        }
        // The inverse of object for reporting; nullptr and the plain object both come out as
        // "none".
        QString nameOf(const QObject* container) const { return container == &a ? "A" : container == &b ? "B" : "none"; }
    };

private slots:
    void takesWhatItsRuleAllows_data()
    {
        QTest::addColumn<ContainerRule>("rule");
        QTest::addColumn<QStringList>("given"); // "A", "B", "none" (nullptr), "plain" (not a container)
        QTest::addColumn<QStringList>("attached");
        QTest::addColumn<QString>("held");

        // With followsEveryChange every change of the held container attaches, including a change
        // to none; the same container again, or none at the start, changes nothing.
        const auto every = ContainerRule::followsEveryChange;
        QTest::newRow("every change: a container") << every << QStringList { "A" } << QStringList { "A" } << "A";
        QTest::newRow("every change: the same one again") << every << QStringList { "A", "A" } << QStringList { "A" } << "A";
        QTest::newRow("every change: another one") << every << QStringList { "A", "B" } << QStringList { "A", "B" } << "B";
        QTest::newRow("every change: none lets go") << every << QStringList { "A", "none" } << QStringList { "A", "none" } << "none";
        // The plain object counts as nullptr, so the explicit none after it repeats it and
        // attaches nothing more.
        QTest::newRow("every change: not a container counts as none")
            << every << QStringList { "A", "plain", "none" } << QStringList { "A", "none" } << "none";
        QTest::newRow("every change: none at first is no change") << every << QStringList { "none", "plain" } << QStringList {} << "none";

        // With ignoresNone, none or a non-container keeps the held container, but a different
        // container still replaces it.
        const auto ignores = ContainerRule::ignoresNone;
        QTest::newRow("ignores none: none keeps the container")
            << ignores << QStringList { "A", "none", "plain" } << QStringList { "A" } << "A";
        QTest::newRow("ignores none: another one") << ignores << QStringList { "A", "B", "B" } << QStringList { "A", "B" } << "B";

        // With keepsTheFirst, none is skipped until a container arrives, and every later change is
        // then refused.
        const auto first = ContainerRule::keepsTheFirst;
        QTest::newRow("first only: none before it") << first << QStringList { "plain", "A" } << QStringList { "A" } << "A";
        QTest::newRow("first only: nothing after it") << first << QStringList { "A", "B", "none" } << QStringList { "A" } << "A";
    }

    void takesWhatItsRuleAllows()
    {
        QFETCH(ContainerRule, rule);
        QFETCH(QStringList, given);
        QFETCH(QStringList, attached);
        QFETCH(QString, held);

        World w;
        Probe probe(rule, [&w](Container* c) { return w.nameOf(c); });
        QSignalSpy changes(&probe, &ContainerController::containerChanged);
        for (const QString& name : given) {
            // Each name goes in as a plain QObject pointer, as it would from QML; the rule decides
            // whether attach runs.
            probe.setContainerObject(w.object(name));
        }
        QCOMPARE(probe.attached, attached);
        QCOMPARE(changes.count(), attached.size()); // once per real change
        QCOMPARE(w.nameOf(probe.containerObject()), held);
    }

    void aScopeBindingEndsWithItsContainer()
    {
        World w;
        Probe probe(ContainerRule::followsEveryChange, [&w](Container* c) { return w.nameOf(c); });
        probe.followsScope = true;

        // The binding starts on A: the scope reports its current user at once, then the new user
        // after set.
        probe.setContainerObject(&w.a);
        w.inA.set("amy", "org_1");
        QCOMPARE(probe.scopes, QStringList({ "ann", "amy" }));

        // Switching to B attaches again, which binds B's scope and reports its current user first.
        probe.setContainerObject(&w.b);
        w.inA.signOut(); // A is no longer held: heard by nobody
        w.inB.set("ben", "org_1");
        QCOMPARE(probe.scopes, QStringList({ "ann", "amy", "bob", "ben" }));

        // Letting go of every container ends the last binding, and attach with nullptr binds
        // nothing, so signing out of B leaves the list as it was.
        probe.setContainerObject(nullptr);
        w.inB.signOut();
        QCOMPARE(probe.scopes, QStringList({ "ann", "amy", "bob", "ben" }));
    }
};

QTEST_MAIN(TestContainerController)
#include "test_container_controller.moc"
