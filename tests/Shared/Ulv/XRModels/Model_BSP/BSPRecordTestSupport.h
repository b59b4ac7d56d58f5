// Reading the world records from literal bytes: a file handle over a copy of the bytes,
// the position a reader stopped at, and the check that every truncation of a record
// raises.
#ifndef BSPRECORDTESTSUPPORT_H
#define BSPRECORDTESTSUPPORT_H

#include "TestSupport.h"
#include "WrittenBytes.h"
#include "MFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NBSPRecordTest
{
// Little-endian byte builder for golden records.
typedef NTestSupport::CByteBuilder CBytes;

// Runs _Read(CCFile*) over a copy of _lBytes and returns the position it stopped at.
template <class F>
int ReadFrom(const std::vector<uint8>& _lBytes, F _Read)
{
	std::vector<uint8> lCopy = _lBytes;
	lCopy.push_back(0); // never a zero-sized block
	CCFile File;
	File.Open(lCopy.data(), int(_lBytes.size()), int(lCopy.size()));
	_Read(&File);
	return File.Pos();
}

// Every strict prefix of _lBytes makes _Read raise a CCException with a message.
template <class F>
void ExpectEveryTruncationRaises(const std::vector<uint8>& _lBytes, F _Read, const char* _pWhat)
{
	for (size_t n = 0; n < _lBytes.size(); n++)
	{
		std::vector<uint8> lPrefix(_lBytes.begin(), _lBytes.begin() + std::ptrdiff_t(n));
		std::string Message = NTestSupport::MessageOf([&] { ReadFrom(lPrefix, _Read); });
		EXPECT_NE(Message, "") << _pWhat << " cut to " << n << " of " << _lBytes.size() << " bytes";
	}
}
} // namespace NBSPRecordTest

#endif
