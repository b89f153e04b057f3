// Server records (time entries, projects, tasks): a body either refuses with
// JsonTypeError or gives a record whose written form reads back as the same
// record and writes the same text again.
#include "fuzz_check.h"

#include "core/models/project.h"
#include "core/models/task.h"
#include "core/models/time_entry.h"
#include "core/util/json_fields.h"

#include <QJsonObject>

using namespace rododav;

namespace {
template <class Record> void roundTrip(const QJsonObject& json)
{
    std::optional<Record> first;
    try {
        first.emplace(Record::fromJson(json));
    } catch (const JsonTypeError&) {
        return;
    }
    const QByteArray written = first->toJson().toJson();
    const Record second = Record::fromJson(OrderedJsonObject::parse(written).toJsonObject());
    FUZZ_CHECK(second == *first);
    FUZZ_CHECK(second.toJson().toJson() == written);
    FUZZ_CHECK(qHash(second) == qHash(*first));
    FUZZ_CHECK(!first->toString().isEmpty());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto value = fuzz::jsonValue(fuzz::bytes(data, size));
    if (!value || !value->isObject()) {
        return 0;
    }
    const QJsonObject json = value->toObject();
    roundTrip<TimeEntry>(json);
    roundTrip<Project>(json);
    roundTrip<Task>(json);
    return 0;
}
