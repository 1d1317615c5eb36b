#pragma once

// The framework classes that headers name only by pointer or reference, declared once so that
// such a header need not pull in their definitions.
namespace Brinewright::TarvoFramework {
class ByteArray;
class ByteStream;
class IObjectBroker;
class ISerialPort;
class Logger;
class ObjectBroker;
class TempFile;
} // namespace Brinewright::TarvoFramework
