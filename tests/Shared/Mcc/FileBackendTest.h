// A fixture for tests of the file layer that run over both request back ends.
#ifndef FILEBACKENDTEST_H
#define FILEBACKENDTEST_H

#include "MRTC_System.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace NTestSupport
{
// Each test runs in a temporary folder of its own, over the at-issue back end
// (parameter false) and the worker back end (true); the at-issue one is put back after.
class CFileBackendTest : public ::testing::TestWithParam<bool>
{
protected:
	CTempFolder m_Temp;
	std::string m_Dir = m_Temp.m_Path;
	void SetUp() override
	{
		ASSERT_FALSE(m_Dir.empty());
		MRTC_SystemInfo::OS_FileSetThreaded(GetParam());
	}
	void TearDown() override { MRTC_SystemInfo::OS_FileSetThreaded(false); }
	// The path of _pName in the test's folder.
	std::string P(const char* _pName) { return m_Dir + "/" + _pName; }
};
} // namespace NTestSupport

#endif
