#pragma once

#include "TarvoFramework/broker/BwtTarvoIdl.h"

#include "all.hh"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::Testing {

// A scripted payload program: a commandable servant that answers every SendCommand as the
// test tells it and notes each call as "command|requester|transactionID" (a command that is
// not text is noted as "(not text)").
class ScriptedCommandable : public POA_Brinewright::Tarvo::ICommandable,
                            public TarvoFramework::ICommandableBase {
public:
  enum Answer {
    AnswerAtOnce,      // the text "done: " + the command
    AnswerEcho,        // the command's own value: octets for octets, text for text
    AnswerNumber,      // the number 42: a result that is neither text nor octets
    AnswerStructure,   // a PayloadDescription: a result of no type a client decodes
    AnswerLater,       // WillCompleteAsynchronously
    RaiseNotReady,     // NotReady("warming up")
    RaiseBadParameter, // BadParameter("command", "no such verb")
    AnswerWhenReleased // as AnswerEcho once the test calls Release (a long command)
  };

  explicit ScriptedCommandable(Answer answer) : answer(answer) {}
  ~ScriptedCommandable() override;

  void SetAnswer(Answer next) { answer = next; }

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;
  void SendCommandWorkaround(const CORBA::Any &command, const char *requester,
                             const char *transactionID, CORBA::Any_OUT_arg result,
                             Tarvo::SendCommandWorkaroundData_out info) override;

  std::vector<std::string> Calls();
  // Lets every call held by AnswerWhenReleased answer, now and from now on.
  void Release();

private:
  std::atomic<Answer> answer;
  std::mutex mutex;
  std::vector<std::string> calls;
  std::condition_variable releasedChanged;
  bool released = false;
};

} // namespace Brinewright::Testing
