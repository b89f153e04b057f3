// Precompiled for every target: the Qt and QCoro headers almost every source
// includes. Parsing them dominates the build; precompiling them once per
// target cuts the build's CPU time to about a third.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWebSocket>

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QCoroTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>
