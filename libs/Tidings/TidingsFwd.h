#pragma once

// The event library's classes that headers name only by pointer or reference, declared once
// so that such a header need not pull in their definitions.
namespace Brinewright::Tidings {
class DataSetEvent;
class EventTransceiver;
class IEventBase;
class RegistrarClient;
class SendCommandCompleteEvent;
class TelemetrySettingsChangedEvent;
} // namespace Brinewright::Tidings
