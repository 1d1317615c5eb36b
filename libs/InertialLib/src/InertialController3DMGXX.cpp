/*
 * Runs the sensor on behalf of a client: opens the line, sends the set-up made from a
 * specification, and passes on packets, discarded data and reports while forwarding is set. Start
 * records in stage how far it got, and the destructor takes down what that stage had reached. A
 * thread of its own sends the command list again when the line comes back after a fault. It shares
 * lineBack and setUpStopping with the line callback and the destructor, under setUpMutex.
 */
#include "InertialLib/InertialController3DMGXX.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/LineOpening.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/thread/lock_types.hpp>

#include <chrono>
#include <thread>

namespace Brinewright {
namespace Inertial3DXGXXLib {

using Iterator = Inertial3DMGXXProtocol::Iterator;
using Messages = Inertial3DMGXXCustomMessages;

namespace {

// Time the sensor is given to fall idle before the engine stops listening.
const std::chrono::seconds IdleSettling(1);

} // namespace

InertialController3DMGXX::InertialController3DMGXX(
    const TarvoFramework::SerialPortSettings &settings, TarvoFramework::Logger &logger,
    unsigned replyTimeoutMs, InertialController3DMGXXClient &client, const std::string &spec,
    const TarvoFramework::SerialPortFactory &openPort)
    : settings(settings), logger(logger), replyTimeoutMs(replyTimeoutMs), client(client),
      port(TarvoFramework::OpenLine(openPort, settings, logger)),
      protocol(logger, *port, this->replyTimeoutMs), messages(protocol, logger), spec(spec) {
  try {
    // An exception from here means the destructor will not run, so the handler itself has to cut
    // the protocol callbacks, which hold a pointer to this object.
    Start();
  } catch (...) {
    // The members are released on the way out; the engine stops as it goes.
    DropProtocolConnections();
    throw;
  }
}

void InertialController3DMGXX::Start() {
  // Connected before the message layer's decoder: the client gets a packet, then its report.
  discardedConnection =
      protocol.SubscribeDiscardedData([this](Inertial3DMGXXProtocol &source, Iterator first,
                                             Iterator last) { OnDiscard(source, first, last); });
  receivedConnection =
      protocol.SubscribeReceivedMessage([this](Inertial3DMGXXProtocol &source, Iterator first,
                                               Iterator last) { OnReceive(source, first, last); });
  gpsReportConnection = messages.SubscribeGPSReport(
      [this](Messages &source, const Messages::GPSReport &report) { OnGPSReport(source, report); });
  ahrsReportConnection =
      messages.SubscribeAHRSReport([this](Messages &source, const Messages::AHRSReport &report) {
        OnAHRSReport(source, report);
      });
  lineConnection =
      protocol.SubscribeLine([this](Inertial3DMGXXProtocol &, const std::string &fault) {
        // A non-empty text reports a fault and needs no action here; the empty text means that the
        // line is back.
        if (!fault.empty())
          return;
        {
          std::lock_guard<std::mutex> guard(setUpMutex);
          lineBack = true;
        }
        setUpWake.notify_all();
      });
  protocol.Initialize();
  stage = 1;
  commands = messages.Initialize(spec);
  stage = 2;
  try {
    messages.RunAnswered(commands);
  } catch (const Inertial3DMGXXCustomMessages::SetUpFailure &e) {
    // A sensor that did not take its set-up has not started: the caller hears which one.
    throw std::runtime_error("The inertial sensor on " + std::string(settings.GetPortName()) + " " +
                             e.what());
  }
  // Started after the last step that reports a failed set-up: unwinding the constructor with a
  // joinable std::thread member would end the program.
  setUpThread = std::thread([this] { SetUpAgainWhenBack(); });
  // The callbacks have been connected since the top of Start, but the client hears nothing until
  // the set-up has been answered.
  forwarding = true;
}

// Waits for the line to come back and repeats the set-up, until the destructor sets setUpStopping
// or the process-wide wait returns false. A failed attempt is logged and the thread waits for the
// next return of the line.
void InertialController3DMGXX::SetUpAgainWhenBack() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(setUpMutex);
      if (!TarvoFramework::StopWait::Process().Wait(lock, setUpWake,
                                                    [this] { return lineBack || setUpStopping; }) ||
          setUpStopping)
        return;
      // Cleared before sending, so a line that returns again during Run causes another round,
      // while several returns before the thread wakes cause just one. The lock is released before
      // Run, which keeps the line callback from waiting on the whole command list.
      lineBack = false;
    }
    try {
      {
        TarvoFramework::Logger::Locked log(logger);
        log->noticeStream
            << "InertialController3DMGXX: the sensor's line is back: sending its set-up again"
            << std::endl;
      }
      messages.Run(commands);
    } catch (const std::exception &e) {
      Warn("setting the sensor up again", e);
    }
  }
}

void InertialController3DMGXX::StopSetUpThread() {
  {
    std::lock_guard<std::mutex> guard(setUpMutex);
    // Set under the mutex, since otherwise the thread could test the condition, miss the
    // notification and go to sleep.
    setUpStopping = true;
  }
  setUpWake.notify_all();
  if (setUpThread.joinable())
    setUpThread.join();
}

// Forwarding ends first, so the client gets no new calls during the teardown. The set-up thread is
// joined before the idle command, or it could start the streams again afterwards. Each later step
// catches its own exceptions so that the next one still runs.
InertialController3DMGXX::~InertialController3DMGXX() {
  const int started = stage;
  forwarding = false;
  StopSetUpThread();
  if (started == 2) {
    try {
      messages.CmdSetIdle();
      // Part of making the sensor safe, so the stop does not cut the settling short: only
      // its deadline does (a wait of its own, which no stop begins).
      const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
      // The earlier of the two times wins: with 300 ms left to the deadline the sleep lasts 300
      // ms, otherwise the full second.
      TarvoFramework::StopWait().SleepUntil(
          std::min(TarvoFramework::StopWait::Until(IdleSettling), stop.Deadline()));
    } catch (const std::exception &e) {
      Warn("setting the sensor idle", e);
    }
    try {
      messages.Shutdown();
    } catch (const std::exception &e) {
      Warn("stopping the message layer", e);
    }
  }
  if (started >= 1) {
    DropProtocolConnections();
    try {
      protocol.Shutdown();
    } catch (const std::exception &e) {
      Warn("stopping the protocol engine", e);
    }
  }
  stage = 0;
}

// Covers only the connections made on the protocol, all under its firing mutex; the two report
// connections belong to the message layer.
void InertialController3DMGXX::DropProtocolConnections() {
  boost::unique_lock<TarvoFramework::ILockableConcept> firing(protocol.FiringMutex());
  discardedConnection.reset();
  receivedConnection.reset();
  lineConnection.reset();
}

void InertialController3DMGXX::Warn(const std::string &operation, const std::exception &e) {
  TarvoFramework::Logger::Locked log(logger);
  log->warningStream << "InertialController3DMGXX: " << operation << " failed: " << e.what()
                     << std::endl;
}

void InertialController3DMGXX::OnDiscard(Inertial3DMGXXProtocol &source, Iterator first,
                                         Iterator last) {
  if (forwarding)
    client.OnDiscard(source, first, last);
}

void InertialController3DMGXX::OnReceive(Inertial3DMGXXProtocol &source, Iterator first,
                                         Iterator last) {
  // Remembers the decision for this packet, because its reports follow in separate calls. If
  // forwarding is switched on between a packet and its report, the client gets neither, rather
  // than a report without its packet.
  packetForwarded = forwarding.load();
  if (packetForwarded)
    client.OnReceive(source, first, last);
}

void InertialController3DMGXX::OnGPSReport(Messages &source, Messages::GPSReport report) {
  if (forwarding && packetForwarded)
    client.OnGPSReport(source, report);
}

void InertialController3DMGXX::OnAHRSReport(Messages &source, Messages::AHRSReport report) {
  if (forwarding && packetForwarded)
    client.OnAHRSReport(source, report);
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
