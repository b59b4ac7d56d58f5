// CDemoMsgStream: the recorded net messages of a demo, as the data-file entry
// "MESSAGESTREAM" holds them, read back one by one during playback. A record is a time
// stamp (float32, seconds) followed by one net message: type (uint8), size (uint8) and
// size data bytes; little-endian, back to back.
//
// The bytes come from a file: a record cut short or claiming more than 248 data bytes
// is refused with CCException and the read position stays where it was.
#ifndef WCLIENT_DEMOSTREAM_H
#define WCLIENT_DEMOSTREAM_H

#include "WNetMsg.h"

#include "MDA_Vector.h"

class CDataFile;

class CDemoMsgStream : public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum
	{
		TIMESTAMP_SIZE = 4,
	};

	TList_Vector<uint8> m_lData;
	int32 m_iPos; // read position in m_lData

	CDemoMsgStream() : m_iPos(0) {}

	// Empties the stream and reads the bytes of the next entry "MESSAGESTREAM" of the
	// data file's current list; the data file's position is restored afterwards, also
	// when this throws. No such entry: "Corrupt demo-file." from "Demo_ReadMsgStream".
	void Demo_ReadMsgStream(CDataFile* _pDFile);
	// True while the read position is below the data size.
	bool HasMore() const { return m_iPos < m_lData.Len(); }
	// The time stamp of the next record, without advancing; "Out of messages." when
	// fewer than its 4 bytes are left.
	fp32 GetNextTimeStamp() const;
	// The next record's message; the position moves past its time stamp and its 2 +
	// size bytes. "Out of messages." when the record is not all there, "Invalid message
	// size: %d" when it claims more than 248 data bytes.
	CNetMsg GetNextMsg();
	// Empty data, read position 0.
	void Clear();

	// Appends one record (time stamp and message) to a stream being written, the form
	// the reader above takes.
	static void WriteMsg(CCFile* _pFile, const CNetMsg& _Msg, fp32 _Time);
};

typedef TPtr<CDemoMsgStream> spCDemoMsgStream;

#endif
