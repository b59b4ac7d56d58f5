// Runs of the zdk command line inside the test process (defined in test_ZdkApp.cpp).
#ifndef ZDKRUNSUPPORT_H
#define ZDKRUNSUPPORT_H

#include "ZDK_CommandLine.h"
#include "TestSupport.h"

#include <string>
#include <vector>

namespace NZdkTest
{
// One run with the temporary folder standing in for the executable's folder and the
// state folder (its "Environment.cfg" holds _Env); _pBatch (a counted object on the
// heap) gives the streams and gets the results; _plBoxes (may be null) gets every
// message box shown ("caption: text"; Yes/No boxes are answered No). Returns the exit
// status.
int RunZdkBatch(const NTestSupport::CTempFolder& _Temp, const std::vector<std::string>& _lArgs, CZdkBatch* _pBatch, const std::string& _Env,
	int32* _pBeeps, std::vector<std::string>* _plBoxes = nullptr);
// The same, the results copied into _Batch, the log not echoed.
int RunZdk(const NTestSupport::CTempFolder& _Temp, const std::vector<std::string>& _lArgs, CZdkBatch& _Batch, const std::string& _Env,
	int32* _pBeeps, std::vector<std::string>* _plBoxes = nullptr);
// How many log lines of the run equal _Line.
int Count(const CZdkBatch& _Batch, const std::string& _Line);
// Whether a log line of the run starts with _Prefix.
bool HasPrefix(const CZdkBatch& _Batch, const std::string& _Prefix);
} // namespace NZdkTest

#endif
