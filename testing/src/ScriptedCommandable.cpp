/*
 * Answers SendCommand in the way that answer selects, after recording the call as
 * "text|requester|transactionID". A test can thus see through Calls that a command has arrived
 * while its reply is still held back for Release. The mutex guards both the recorded calls and the
 * released flag.
 */
#include "TarvoTesting/ScriptedCommandable.h"

#include <chrono>

namespace Brinewright::Testing {

namespace {

std::string CommandText(const CORBA::Any &command) {
  const char *text = nullptr;
  if (command >>= text)
    return text;
  return "(not text)";
}

CORBA::Any *TextAny(const std::string &text) {
  auto *any = new CORBA::Any;
  *any <<= text.c_str();
  return any;
}

} // namespace

ScriptedCommandable::~ScriptedCommandable() = default;

void ScriptedCommandable::SendCommand(const CORBA::Any &command, const char *requester,
                                      const char *transactionID, CORBA::Any_OUT_arg result) {
  const std::string text = CommandText(command);
  {
    // Recorded ahead of the switch, so calls that end in an exception are listed too.
    std::lock_guard<std::mutex> guard(mutex);
    calls.push_back(text + "|" + requester + "|" + transactionID);
  }
  switch (answer.load()) {
  case AnswerWhenReleased: {
    // Bounded, so that a test that forgets to release cannot hang the ORB's shutdown.
    std::unique_lock<std::mutex> lock(mutex);
    // The wait gives up the mutex, so Calls and Release can run meanwhile. A Release that came
    // earlier is not lost, as the flag is tested first. After 60 seconds the echo is sent anyway.
    releasedChanged.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
    result = new CORBA::Any(command);
    return;
  }
  case AnswerAtOnce:
    result = TextAny("done: " + text);
    return;
  case AnswerEcho:
    result = new CORBA::Any(command);
    return;
  case AnswerNumber: {
    auto *any = new CORBA::Any;
    *any <<= static_cast<CORBA::Long>(42);
    result = any;
    return;
  }
  case AnswerStructure: {
    auto *any = new CORBA::Any;
    *any <<= Tarvo::PayloadDescription();
    result = any;
    return;
  }
  case AnswerLater:
    throw Tarvo::WillCompleteAsynchronously();
  case RaiseNotReady:
    throw Tarvo::NotReady("warming up");
  case RaiseBadParameter:
    throw Tarvo::BadParameter("command", "no such verb");
  }
}

void ScriptedCommandable::SendCommandWorkaround(const CORBA::Any &command, const char *requester,
                                                const char *transactionID,
                                                CORBA::Any_OUT_arg result,
                                                Tarvo::SendCommandWorkaroundData_out info) {
  ICommandableBase::SendCommandWorkaround(command, requester, transactionID, result, info);
}

void ScriptedCommandable::Release() {
  {
    std::lock_guard<std::mutex> guard(mutex);
    // A waiting call does not use the flag up, so one Release frees the calls waiting now and
    // those that come later.
    released = true;
  }
  releasedChanged.notify_all();
}

std::vector<std::string> ScriptedCommandable::Calls() {
  std::lock_guard<std::mutex> guard(mutex);
  return calls;
}

} // namespace Brinewright::Testing
