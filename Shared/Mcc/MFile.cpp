// The stream interface's defaults and the file handle CCFile.
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MFile_Streams.h"
#include "MRTC_Misc.h"
#include "MRTC_CallGraph.h"

#include <climits>

// ---------------------------------------------------------------------------------
// CStream defaults: streams override what they support; the rest report it.
// ---------------------------------------------------------------------------------
static void Stream_NotImplemented()
{
	// The defaults that call this and return a value still return one after the report: 0, or
	// true.
	MRTC_AssertReport("Implement this ?");
}

bool CStream::FileExists(CStr, int)
{
	// No file is known by default, so ConnectStream passes over a stream type that does not
	// override this.
	return false;
}
void CStream::Open(CStr, int)
{
}
void CStream::OpenExt(CStr _Name, int _Mode, float, int, int)
{
	// The priority and cache arguments are dropped, so a stream that overrides just Open also
	// works when CCFile::OpenExt calls it.
	Open(_Name, _Mode);
}
void CStream::Close()
{
}
bool CStream::Read(CAsyncRequest*)
{
	Stream_NotImplemented();
	return true;
}
uint32 CStream::Read(void*, uint32)
{
	Stream_NotImplemented();
	// A count of 0 makes CCFile::Read raise for every non-zero size instead of handing back an
	// unfilled buffer.
	return 0;
}
bool CStream::Write(CAsyncRequest*)
{
	Stream_NotImplemented();
	return true;
}
void CStream::Write(const void*, uint32)
{
	Stream_NotImplemented();
}
bool CStream::AsyncFlush()
{
	Stream_NotImplemented();
	return true;
}
void CStream::Rename(const CStr&)
{
	Stream_NotImplemented();
}
void CStream::Remove()
{
	Stream_NotImplemented();
}
int32 CStream::Pos()
{
	Stream_NotImplemented();
	return 0;
}
int32 CStream::Length()
{
	Stream_NotImplemented();
	return 0;
}
void CStream::Seek(int32)
{
	Stream_NotImplemented();
}
void CStream::SeekToEnd()
{
	Stream_NotImplemented();
}
void CStream::RelSeek(int32)
{
	Stream_NotImplemented();
}
bool CStream::EndOfFile()
{
	Stream_NotImplemented();
	// Reporting the end stops loops such as the one in Readln that run until EndOfFile.
	return true;
}

// ---------------------------------------------------------------------------------
// CCFile
// ---------------------------------------------------------------------------------
CCFile::CCFile() : m_pStream(nullptr), m_Kind(CONNECTION_STREAM), m_bOwnsStream(1)
{
}

CCFile::~CCFile()
{
	DisconnectStream();
}

// Gives up the connection without calling the stream's Close. A borrowed stream (m_bOwnsStream 0)
// is merely forgotten; an owned one loses this handle's reference and is deleted when that was the
// last.
void CCFile::DisconnectStream()
{
	// The members are cleared before the reference is dropped, so anything that reaches this
	// handle during the release finds no stream rather than a dying one.
	CStream* pStream = m_pStream;
	m_pStream = nullptr;
	m_Kind = CONNECTION_STREAM;
	if (pStream && m_bOwnsStream)
	{
		if (pStream->MRTC_DelRef() == 0)
			pStream->MRTC_Delete();
	}
	m_bOwnsStream = 1;
}

// Returns the connected stream or throws, never null. The public operations call it first, which
// is what lets them use m_pStream directly afterwards.
CStream* CCFile::NeedStream(const char* _pFunction) const
{
	if (!m_pStream)
	{
		MRTC_AssertReport("Stream not open");
		throw CCException(this, _pFunction, MRTC_LOCATION, "Stream not open", 0);
	}
	return m_pStream;
}

void CCFile::CheckCount(int _Count, const char* _pFunction)
{
	if (_Count < 0)
	{
		CStr Msg("Negative element count (%d).", _Count);
		throw CCException(this, _pFunction, MRTC_LOCATION, Msg.Str(), 0);
	}
}

// The disk stream of a kind-1 connection, called without virtual dispatch.
#define DISKSTREAM() static_cast<CStream_Disk*>(m_pStream)
// The archive stream of a kind-2 connection, called through its inline operations.
#define XDFSTREAM() static_cast<CStream_XDF*>(m_pStream)

// Picks the stream that will serve m_FileName and connects it; opening is left to OpenExt. The
// archive is asked for every candidate name first, then RAM and disk are asked candidate by
// candidate, and a name found nowhere goes to the disk stream. Any earlier connection is dropped
// at the start, even if this call then throws.
void CCFile::ConnectStream(int _Mode)
{
	MRTC_ProfileScope Scope("CCFile::ConnectStream");

	DisconnectStream();

	// Search paths apply to names that begin with the search-path base (any case).
	int nPaths = 0;
	CStr Suffix;
	CStr Base = CByteStream::SearchPath_GetBase();
	// For example, with a base of "Data/" the name "data/x.txt" leaves the suffix "x.txt", which
	// is then appended to each search path in turn.
	if (Base.Len() > 0 && m_FileName.LowerCase().Find(Base.LowerCase().Str()) == 0)
	{
		nPaths = CByteStream::SearchPath_GetNumPaths();
		Suffix = m_FileName.DelLeft(Base.Len());
	}

	// These pointers release the streams that are not chosen when the function returns. The chosen
	// one survives through the reference added at the end.
	TPtr<CStream> spXDF = new CStream_XDF;
	TPtr<CStream> spRAM = new CStream_RAM;
	TPtr<CStream> spDisk = new CStream_Disk;
	if (!spXDF || !spRAM || !spDisk)
		ThrowMemError("ConnectStream");

	CStream* pChosen = nullptr;
	int Kind = CONNECTION_STREAM;
	const bool bReadOnly = (_Mode & FILEMODE_READ) && !(_Mode & (FILEMODE_WRITE | FILEMODE_APPEND | FILEMODE_TRUNCATE));
	CStr Chosen;
	// The read-order archive in use serves the files it holds, unless the mode bypasses it.
	if (!(_Mode & FILEMODE_NOARCHIVE))
	{
		// The loop runs one step past the search paths: with nPaths 2, steps 0 and 1 try the paths
		// and step 2 the name as given. Without search paths only the name itself is tried.
		for (int i = 0; i <= nPaths && !pChosen; i++)
		{
			CStr Candidate = (i < nPaths) ? CByteStream::SearchPath_GetPath(i) + Suffix : m_FileName;
			// The archive is asked with the lower-cased name, while Chosen keeps the letter case
			// of the candidate.
			if (spXDF->FileExists(Candidate.LowerCase(), _Mode))
			{
				pChosen = spXDF;
				Kind = CONNECTION_ARCHIVE;
				Chosen = Candidate;
			}
		}
	}
	// Candidate order outranks stream type here: a disk file in the first search path wins over a
	// RAM file in the second. RAM goes first only within one candidate.
	for (int i = 0; i <= nPaths && !pChosen; i++)
	{
		CStr Candidate = (i < nPaths) ? CByteStream::SearchPath_GetPath(i) + Suffix : m_FileName;
		if (spRAM->FileExists(Candidate, _Mode))
		{
			pChosen = spRAM;
			Kind = CONNECTION_STREAM;
			Chosen = Candidate;
		}
		// The name itself, when no RAM file holds it, is always the disk's. Opened for
		// reading only, it is an existing disk file exactly when the open succeeds, so
		// it needs no look-up of its own first (OpenExt settles the kind of a failed
		// open).
		else if ((i == nPaths && bReadOnly) || spDisk->FileExists(Candidate, _Mode))
		{
			pChosen = spDisk;
			Kind = CONNECTION_DISK;
			Chosen = Candidate;
		}
	}
	if (!pChosen)
	{
		// A file that does not exist yet: the disk stream creates it (or reports why not).
		pChosen = spDisk;
		// This kind sends later calls through virtual dispatch, although the stream is a disk
		// stream.
		Kind = CONNECTION_STREAM;
		Chosen = m_FileName;
	}

	// DisconnectStream gives this reference back.
	pChosen->MRTC_AddRef();
	m_pStream = pChosen;
	m_Kind = Kind;
	m_bOwnsStream = 1;
	// From here on the handle uses the resolved name, both to open the stream and in error
	// messages.
	m_FileName = Chosen;
}

void CCFile::Open(const CStr& _Name, int _Mode, ECompressTypes _CompressType, ESettings _Settings)
{
	OpenExt(_Name, _Mode, _CompressType, _Settings, 0.0f, -1, -1);
}

void CCFile::OpenExt(const CStr& _Name, int _Mode, ECompressTypes, ESettings, float _Priority, int _NumCacheLines,
	int _CacheLineSize)
{
	m_FileName = _Name.Ansi();
	ConnectStream(_Mode);
	if (!m_pStream)
	{
		// The name is cut to 251 characters; with 27 of fixed text and the terminating zero that
		// makes 279, which fits the 300.
		char Msg[300];
		MRTC_snprintf(Msg, sizeof(Msg), "%.251s, Unable to connect device.", m_FileName.Str());
		throw CCExceptionFile(this, "Open", MRTC_LOCATION, Msg, 0);
	}

	try
	{
		m_pStream->OpenExt(m_FileName, _Mode, _Priority, _NumCacheLines, _CacheLineSize);
	}
	catch (CCException&)
	{
		// A name taken as a disk file without a look-up keeps the kind a look-up gives.
		if (m_Kind == CONNECTION_DISK && !m_pStream->FileExists(m_FileName, _Mode))
			m_Kind = CONNECTION_STREAM;
		// The stream stays connected after a failed open, so m_Kind has to be settled before the
		// exception goes on.
		throw;
	}
	(void)m_pStream->Pos();

	// A new 16-bit text file starts with the byte order mark.
	if ((_Mode & FILEMODE_WRITE) && (_Mode & FILEMODE_WIDETEXT) && !(_Mode & (FILEMODE_BINARY | FILEMODE_APPEND)) &&
		m_pStream->Pos() == 0)
	{
		static const uint8 s_Mark[2] = {0xFF, 0xFE};
		m_pStream->Write(s_Mark, 2);
	}

	// A text file opened for reading is probed for the mark. A file with fewer than two
	// bytes left cannot hold one and is read as 8-bit text.
	if ((_Mode & FILEMODE_READ) && !(_Mode & (FILEMODE_BINARY | FILEMODE_WRITE)) && RemainingBytes() >= 2)
	{
		// When the mark is found the position stays behind it and the mode flag makes Readln
		// decode 16-bit units. Otherwise the bytes read are stepped back over, so a file starting
		// with "AB" is read again from the "A".
		uint8 Mark[2] = {0, 0};
		uint32 nRead = m_pStream->Read(Mark, 2);
		if (nRead == 2 && Mark[0] == 0xFF && Mark[1] == 0xFE)
			m_pStream->m_Mode |= FILEMODE_WIDETEXT;
		else if (nRead > 0)
			m_pStream->RelSeek(-int32(nRead));
	}
}

// Attaches a stream as it is, without opening it; the mode argument is ignored. With _bOwnsStream
// false no reference is taken, so the caller must keep the stream alive while this handle uses it.
void CCFile::Open(CStream* _pStream, int, bool _bOwnsStream)
{
	if (!_pStream)
		ThrowError("Open", "No stream given.");
	// The reference is taken before disconnecting because _pStream may be the stream already
	// connected; dropping the old reference first could delete it.
	if (_bOwnsStream)
		_pStream->MRTC_AddRef();
	DisconnectStream();
	m_pStream = _pStream;
	m_Kind = CONNECTION_STREAM;
	m_bOwnsStream = _bOwnsStream ? 1 : 0;
	m_FileName.Clear();
}

void CCFile::ConnectMemoryStream(TList_Vector<uint8>& _lBytes, int _Mode, int _GrowSize)
{
	DisconnectStream();
	CStream_Memory* pStream = new CStream_Memory;
	if (!pStream)
		ThrowMemError("ConnectMemoryStream");
	// The stream is attached before its Open runs, so if Open throws, the handle still holds it
	// and releases it later.
	pStream->MRTC_AddRef();
	m_pStream = pStream;
	m_Kind = CONNECTION_STREAM;
	m_bOwnsStream = 1;
	pStream->Open(_lBytes, _Mode, _GrowSize);
}

void CCFile::ConnectMemoryStream(void* _pBlock, int _Length, int _Capacity)
{
	// Both checks come before DisconnectStream, so bad arguments leave the existing connection
	// untouched. A null block is accepted only with capacity 0, and the length must lie between 0
	// and the capacity.
	if (!_pBlock && _Capacity > 0)
		ThrowError("Open", "No memory block given.");
	if (_Length < 0 || _Capacity < 0 || _Length > _Capacity)
	{
		CStr Msg("Invalid memory block (length %d, capacity %d).", _Length, _Capacity);
		ThrowError("Open", Msg.Str());
	}
	DisconnectStream();
	CStream_Memory* pStream = new CStream_Memory(_pBlock, _Length, _Capacity);
	if (!pStream)
		ThrowMemError("ConnectMemoryStream");
	pStream->MRTC_AddRef();
	m_pStream = pStream;
	m_Kind = CONNECTION_STREAM;
	m_bOwnsStream = 1;
}

void CCFile::Open(TList_Vector<uint8>& _lBytes, int _Mode, int _GrowSize)
{
	ConnectMemoryStream(_lBytes, _Mode, _GrowSize);
	// With no name set, the short-read message in Read says "memory file".
	m_FileName.Clear();
}

void CCFile::Open(void* _pBlock, int _Length, int _Capacity, int)
{
	ConnectMemoryStream(_pBlock, _Length, _Capacity);
	m_FileName.Clear();
}

// Closes the stream but keeps it connected; it is released by the next connection or by the
// destructor.
void CCFile::Close()
{
	NeedStream("Close")->Close();
}

void CCFile::Rename(const CStr& _NewName)
{
	NeedStream("Rename")->Rename(_NewName.Ansi());
}

void CCFile::Remove()
{
	NeedStream("Remove")->Remove();
}

bool CCFile::AsyncFlush()
{
	return NeedStream("AsyncFlush")->AsyncFlush();
}

// A file exception becomes a false result and is counted through AddCorrupt. A missing stream
// still throws, since NeedStream is called outside the try block.
bool CCFile::Read(CAsyncRequest* _pRequest)
{
	CStream* pStream = NeedStream("Read");
	try
	{
		return pStream->Read(_pRequest);
	}
	catch (CCExceptionFile&)
	{
		CByteStream::AddCorrupt(2);
		return false;
	}
}

bool CCFile::Write(CAsyncRequest* _pRequest)
{
	CStream* pStream = NeedStream("Write");
	try
	{
		return pStream->Write(_pRequest);
	}
	catch (CCExceptionFile&)
	{
		CByteStream::AddCorrupt(2);
		return false;
	}
}

int32 CCFile::Pos()
{
	NeedStream("Pos");
	// The casts behind these branches are unchecked, so m_Kind must match the real class of
	// m_pStream. ConnectStream sets the pair together and DisconnectStream resets both.
	if (m_Kind == CONNECTION_DISK)
		return DISKSTREAM()->CStream_Disk::Pos();
	if (m_Kind == CONNECTION_ARCHIVE)
		return XDFSTREAM()->INL_Pos();
	return m_pStream->Pos();
}

int32 CCFile::Length()
{
	NeedStream("Length");
	if (m_Kind == CONNECTION_DISK)
		return DISKSTREAM()->CStream_Disk::Length();
	if (m_Kind == CONNECTION_ARCHIVE)
		return XDFSTREAM()->INL_Length();
	return m_pStream->Length();
}

// Bytes between the position and the end, never negative: length 10 at position 12 gives 0.
int64 CCFile::RemainingBytes()
{
	NeedStream("RemainingBytes");
	if (m_Kind == CONNECTION_DISK)
	{
		// The 64-bit calls keep the result right for disk files whose length or position does not
		// fit in 32 bits.
		int64 Rest = DISKSTREAM()->Length64() - DISKSTREAM()->Pos64();
		return Rest < 0 ? 0 : Rest;
	}
	int64 Rest = int64(m_pStream->Length()) - int64(m_pStream->Pos());
	return Rest < 0 ? 0 : Rest;
}

void CCFile::Seek(int32 _Pos)
{
	NeedStream("Seek");
	if (m_Kind == CONNECTION_DISK)
		DISKSTREAM()->CStream_Disk::Seek(_Pos);
	else if (m_Kind == CONNECTION_ARCHIVE)
		XDFSTREAM()->INL_Seek(_Pos);
	else
		m_pStream->Seek(_Pos);
}

void CCFile::RelSeek(int32 _Delta)
{
	NeedStream("RelSeek");
	if (m_Kind == CONNECTION_DISK)
		DISKSTREAM()->CStream_Disk::RelSeek(_Delta);
	else if (m_Kind == CONNECTION_ARCHIVE)
		XDFSTREAM()->INL_RelSeek(_Delta);
	else
		m_pStream->RelSeek(_Delta);
}

void CCFile::SeekToEnd()
{
	NeedStream("SeekToEnd");
	if (m_Kind == CONNECTION_DISK)
		DISKSTREAM()->CStream_Disk::SeekToEnd();
	else if (m_Kind == CONNECTION_ARCHIVE)
		XDFSTREAM()->INL_SeekToEnd();
	else
		m_pStream->SeekToEnd();
}

bool CCFile::EndOfFile()
{
	NeedStream("EndOfFile");
	if (m_Kind == CONNECTION_DISK)
		return DISKSTREAM()->CStream_Disk::EndOfFile();
	if (m_Kind == CONNECTION_ARCHIVE)
		return XDFSTREAM()->INL_EndOfFile();
	return m_pStream->EndOfFile();
}

void CCFile::Read(void* _pDest, mint _Size)
{
	NeedStream("Read");
	// This has to come before the casts to uint32 below, where -1 would turn into 4294967295. Size
	// 0 is allowed, even with a null buffer.
	if (_Size < 0 || _Size > INT32_MAX)
	{
		CStr Msg("Invalid transfer size (%l bytes).", int64(_Size));
		ThrowError("Read", Msg.Str());
	}
	if (_Size > 0 && !_pDest)
		ThrowError("Read", "No destination buffer given.");
	// Existing disk files read with the disk stream's checks too: a short read raises
	// rather than leaving unread bytes in the caller's buffer.
	if (m_Kind == CONNECTION_DISK)
		DISKSTREAM()->CStream_Disk::Read(_pDest, uint32(_Size));
	else if (m_Kind == CONNECTION_ARCHIVE)
		XDFSTREAM()->INL_Read(_pDest, uint32(_Size));
	else
	{
		// A stream that delivers fewer bytes than asked raises like a disk file would,
		// so typed reads past the end never parse stale bytes.
		uint32 Done = m_pStream->Read(_pDest, uint32(_Size));
		if (Done < uint32(_Size))
		{
			CStr Msg("%s, Read past end of file (%u of %u bytes).", m_FileName.Len() ? m_FileName.Str() : "memory file",
				Done, uint32(_Size));
			throw CCExceptionFile(this, "Read", MRTC_LOCATION, Msg.Str(), 0);
		}
	}
}

void CCFile::Write(const void* _pSrc, mint _Size)
{
	NeedStream("Write");
	// Same limits as in Read: 0 to INT32_MAX bytes, and a null source only with size 0.
	if (_Size < 0 || _Size > INT32_MAX)
	{
		CStr Msg("Invalid transfer size (%l bytes).", int64(_Size));
		ThrowError("Write", Msg.Str());
	}
	if (_Size > 0 && !_pSrc)
		ThrowError("Write", "No source buffer given.");
	if (m_Kind == CONNECTION_DISK)
		DISKSTREAM()->CStream_Disk::Write(_pSrc, uint32(_Size));
	else if (m_Kind == CONNECTION_ARCHIVE)
		XDFSTREAM()->INL_Write(_pSrc, uint32(_Size));
	else
		m_pStream->Write(_pSrc, uint32(_Size));
}

// ---------------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------------
enum
{
	// Characters taken by one Readln call; the buffers hold one more for the terminating zero.
	FILE_MAXLINE = 4095,
};

// Reads one character at a time up to a line feed, which is consumed but not returned, and drops
// one carriage return before it. A line over the limit comes back in pieces: 5000 characters give
// 4095 and then 905. At the end of the file the result is empty, just like a blank line, so
// callers need EndOfFile to tell them apart.
CStr CCFile::Readln()
{
	CStream* pStream = NeedStream("Readln");
	CStr Result;
	if (pStream->m_Mode & FILEMODE_WIDETEXT)
	{
		wchar Buffer[FILE_MAXLINE + 1];
		int n = 0;
		while (n < FILE_MAXLINE && !EndOfFile())
		{
			uint8 Unit[2];
			// A single byte left at the end of a 16-bit file makes this read raise instead of
			// yielding half a character.
			Read(Unit, mint(2));
			wchar c = wchar(MRTC_LoadLE16(Unit));
			if (c == 10)
				break;
			Buffer[n++] = c;
		}
		Buffer[n] = 0;
		int Len = 0;
		// A zero character ends the returned text; what follows it on the line has been consumed
		// and is dropped.
		while (Len < n && Buffer[Len])
			Len++;
		// "AB" followed by CR LF arrives with Len 3 and leaves with Len 2.
		if (Len > 0 && Buffer[Len - 1] == 13)
			Len--;
		Buffer[Len] = 0;
		if (Len > 0)
			Result.Capture(Buffer);
		else
			Result.Capture(u"");
	}
	else
	{
		char Buffer[FILE_MAXLINE + 1];
		int n = 0;
		while (n < FILE_MAXLINE && !EndOfFile())
		{
			uint8 c;
			Read(&c, mint(1));
			if (c == 10)
				break;
			Buffer[n++] = char(c);
		}
		Buffer[n] = 0;
		// As in the 16-bit branch, the text stops at the first zero byte.
		int Len = int(strlen(Buffer));
		if (Len > 0 && Buffer[Len - 1] == 13)
			Len--;
		Buffer[Len] = 0;
		Result.Capture(Buffer);
	}
	return Result;
}

// Ends the line with CR LF on every platform. With _Len 0 the text is not touched and may be null,
// which Writeln uses to write just the line end.
void CCFile::WritelnRaw8(const char* _pText, int _Len)
{
	if (_Len > 0)
		Write(_pText, mint(_Len));
	static const uint8 s_CRLF[2] = {13, 10};
	Write(s_CRLF, mint(2));
}

void CCFile::WritelnRaw16(const wchar* _pText, int _Len)
{
	// Little-endian 16-bit units, whatever the host order.
	uint8 Buffer[512];
	int iBuf = 0;
	for (int i = 0; i < _Len; i++)
	{
		MRTC_StoreLE16(Buffer + iBuf, uint16(_pText[i]));
		iBuf += 2;
		// The buffer holds 256 units and fills in steps of 2, so this equality is always met
		// exactly. 300 characters go out as 512 bytes and then 88.
		if (iBuf == int(sizeof(Buffer)))
		{
			Write(Buffer, mint(iBuf));
			iBuf = 0;
		}
	}
	if (iBuf > 0)
		Write(Buffer, mint(iBuf));
	static const uint8 s_CRLF[4] = {13, 0, 10, 0};
	Write(s_CRLF, mint(4));
}

void CCFile::Writeln(const char* _pText)
{
	CStream* pStream = NeedStream("Writeln");
	const char* pText = _pText ? _pText : "";
	int Len = int(strlen(pText));
	if (pStream->m_Mode & FILEMODE_WIDETEXT)
	{
		// Widened in pieces so lines of any length are written whole.
		wchar Buffer[256];
		int i = 0;
		while (i < Len)
		{
			int n = (Len - i < 256) ? Len - i : 256;
			// The uint8 cast widens without a sign: where char is signed, byte 0xE9 would
			// otherwise become 0xFFE9 instead of 0x00E9.
			for (int j = 0; j < n; j++)
				Buffer[j] = wchar(uint8(pText[i + j]));
			uint8 Bytes[512];
			for (int j = 0; j < n; j++)
			{
				MRTC_StoreLE16(Bytes + j * 2, uint16(Buffer[j]));
			}
			Write(Bytes, mint(n * 2));
			i += n;
		}
		WritelnRaw16(nullptr, 0);
	}
	else
		WritelnRaw8(pText, Len);
}

void CCFile::Writeln(const wchar* _pText)
{
	CStream* pStream = NeedStream("Writeln");
	int Len = 0;
	if (_pText)
		while (_pText[Len])
			Len++;
	if (pStream->m_Mode & FILEMODE_WIDETEXT)
		WritelnRaw16(_pText, Len);
	else
	{
		// Narrowed in pieces: characters above 255 become "?".
		char Buffer[256];
		int i = 0;
		while (i < Len)
		{
			int n = (Len - i < 256) ? Len - i : 256;
			// A character stored as two 16-bit units comes out as two question marks, because each
			// unit is tested alone.
			for (int j = 0; j < n; j++)
				Buffer[j] = (_pText[i + j] > 255) ? '?' : char(uint8(_pText[i + j]));
			Write(Buffer, mint(n));
			i += n;
		}
		WritelnRaw8(nullptr, 0);
	}
}

void CCFile::Writeln(CStr _Text)
{
	// Empty text skips StrW and takes the wide overload, which then writes only a line end in the
	// stream's own character width.
	if (_Text.Len() == 0 || _Text.IsUnicode())
	{
		const wchar* pText = _Text.Len() ? _Text.StrW() : u"";
		Writeln(pText);
	}
	else
		Writeln(_Text.Str());
}

// Pads with filler bytes until the position is a multiple of _n.
void CCFile::Align(int _n)
{
	if (_n < 1)
	{
		CStr Msg("Invalid alignment (%d).", _n);
		ThrowError("Align", Msg.Str());
	}
	static const char s_Filler[] = "1234567890123456";
	// At position 20 with _n 16 this gives (16 - 4) % 16 = 12. The outer remainder matters at
	// position 32, where 16 - 0 would otherwise add a full block to an aligned file.
	int32 Pad = (_n - Pos() % _n) % _n;
	while (Pad > 0)
	{
		// Longer padding goes out in pieces of at most 16 bytes, the filler's length without its
		// zero: 44 bytes are written as 16, 16 and 12.
		int32 k = Pad < 16 ? Pad : 16;
		Write(s_Filler, mint(k));
		Pad -= k;
	}
}
