// The file handle CCFile and the stream interface CStream behind it.
//
// Every byte the engine reads or writes goes through a CCFile. A handle is opened by
// name (served by the RAM volume for "RAM:" names, else by a disk stream on the
// cached byte-stream layer), over a byte array or memory block (memory stream), or
// over a stream the caller made (for example a sub-file window). On top of the stream
// it offers raw transfers, typed little- and big-endian values, text lines in 8-bit or
// 16-bit characters and alignment filler.
//
// Positions and lengths are 32-bit in this interface (the stored formats are limited
// to 2^31 - 1 bytes); a position the interface cannot describe is refused with a
// CCException, never wrapped.
#ifndef MFILE_H
#define MFILE_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MRTC_Exception.h"
#include "MDA_Vector.h"
#include "MComp.h"

#include <bit>
#include <cstring>
#include <type_traits>

class CAsyncRequest;
class CCFile;

// ---------------------------------------------------------------------------------
// Open mode word
// ---------------------------------------------------------------------------------
enum
{
	FILEMODE_READ = 1,        // open for reading
	FILEMODE_WRITE = 2,       // open for writing; without READ a missing file is created
	FILEMODE_BINARY = 4,      // no byte-order-mark handling at open
	FILEMODE_APPEND = 8,      // position at the end after opening; do not truncate
	FILEMODE_TRUNCATE = 16,   // truncate to length 0 at opening
	FILEMODE_NOPOS = 32,      // memory streams refuse position queries
	FILEMODE_WIDETEXT = 64,   // text in 16-bit characters (FF FE mark)
	FILEMODE_NOARCHIVE = 128, // never served from the read-order archive; not logged
};

// ---------------------------------------------------------------------------------
// CStream: the stream interface. The defaults of the transfer and position operations
// report "Implement this ?" and return the value shown.
// ---------------------------------------------------------------------------------
class CStream : public CReferenceCount
{
public:
	int32 m_Mode; // the open mode word of the last open (0 for streams that keep none)

	CStream() : m_Mode(0) {}

	// True when this stream can serve _Name for _Mode. Base: false.
	virtual bool FileExists(CStr _Name, int _Mode);
	// Opens _Name; failures raise the stream's own exceptions. Base: nothing.
	virtual void Open(CStr _Name, int _Mode);
	// Open with the byte-stream parameters (priority, cache lines, line size; -1 =
	// defaults), which only the disk stream uses. Base: Open(_Name, _Mode).
	virtual void OpenExt(CStr _Name, int _Mode, float _Priority, int _NumCacheLines, int _CacheLineSize);
	// Base: nothing.
	virtual void Close();
	// Non-blocking transfer of one request (not owned, never null); true when done.
	virtual bool Read(CAsyncRequest* _pRequest);
	// Reads up to _Size bytes into _pDest (room for _Size bytes) and returns how many
	// it delivered: fewer at the end of the stream (memory, sub-file and RAM streams
	// read short silently; the file handle raises "Read past end of file" for any
	// stream that delivers fewer than it asked for). Base: 0.
	virtual uint32 Read(void* _pDest, uint32 _Size);
	virtual bool Write(CAsyncRequest* _pRequest);
	// Writes _Size bytes from _pSrc.
	virtual void Write(const void* _pSrc, uint32 _Size);
	// Starts writing back dirty data; true when nothing is left in flight.
	virtual bool AsyncFlush();
	virtual void Rename(const CStr& _NewName);
	virtual void Remove();
	virtual int32 Pos();
	virtual int32 Length();
	virtual void Seek(int32 _Pos);
	virtual void SeekToEnd();
	virtual void RelSeek(int32 _Delta);
	virtual bool EndOfFile();
};

// ---------------------------------------------------------------------------------
// CCFile: the file handle. Not thread-safe; one thread at a time.
// ---------------------------------------------------------------------------------
class CCFile : public CReferenceCount
{
public:
	enum
	{
		CONNECTION_STREAM = 0,  // any stream, through its virtual operations
		CONNECTION_DISK = 1,    // an existing disk file: the disk stream called directly
		CONNECTION_ARCHIVE = 2, // the read-order archive stream
	};

private:
	CStr m_FileName;     // the name as resolved at open (8-bit); empty for memory files
	CStream* m_pStream;  // connected stream or null
	int32 m_Kind;        // CONNECTION_*
	int32 m_bOwnsStream; // disconnecting destroys the stream

	void ConnectStream(int _Mode);
	void ConnectMemoryStream(TList_Vector<uint8>& _lBytes, int _Mode, int _GrowSize);
	void ConnectMemoryStream(void* _pBlock, int _Length, int _Capacity);
	void DisconnectStream();
	// The connected stream; without one reports "Stream not open" and raises.
	CStream* NeedStream(const char* _pFunction) const;
	void WritelnRaw8(const char* _pText, int _Len);
	void WritelnRaw16(const wchar* _pText, int _Len);

public:
	CCFile();
	~CCFile();
	CCFile(const CCFile&) = delete;
	CCFile& operator=(const CCFile&) = delete;

	// Opens a named file (see OpenExt). The compression arguments are accepted and not
	// used: files are stored exactly as written.
	void Open(const CStr& _Name, int _Mode, ECompressTypes _CompressType = COMPRESSTYPE_NONE,
		ESettings _Settings = COMPRESSLEVEL_NORMAL);
	// Opens a named file: picks the stream that serves the name (RAM volume or disk),
	// opens it and handles the byte order mark. Failures raise CCExceptionFile.
	void OpenExt(const CStr& _Name, int _Mode, ECompressTypes _CompressType, ESettings _Settings, float _Priority,
		int _NumCacheLines, int _CacheLineSize);
	// Connects a stream the caller has opened (not null). With _bOwnsStream the handle
	// takes a reference and destroys the stream when it drops it; without, the caller
	// keeps the stream alive for as long as the handle uses it. _Mode is not used.
	void Open(CStream* _pStream, int _Mode, bool _bOwnsStream);
	// Connects a new memory stream over _lBytes (whose data block it shares: writes,
	// growth and the trimming at Close are seen by every holder of the array).
	void Open(TList_Vector<uint8>& _lBytes, int _Mode, int _GrowSize = 32768);
	// Connects a new memory stream over the caller's block (_Length valid bytes, room
	// for _Capacity; the block must outlive the handle). Mode read, write, binary.
	void Open(void* _pBlock, int _Length, int _Capacity, int _Unused = 0);
	// Calls the stream's Close; the stream stays connected.
	void Close();

	CStr GetFileName() const { return m_FileName; }
	// The connected stream (not owned by the caller) or null; the connection kind.
	CStream* GetStream() const { return m_pStream; }
	int GetConnectionKind() const { return m_Kind; }

	void Rename(const CStr& _NewName);
	void Remove();
	bool AsyncFlush();
	// Non-blocking transfers (request not owned). A file exception becomes a false
	// result and marks the data as corrupt.
	bool Read(CAsyncRequest* _pRequest);
	bool Write(CAsyncRequest* _pRequest);

	int32 Pos();
	int32 Length();
	// Length minus position, 64-bit: what a reader may still ask for.
	int64 RemainingBytes();
	void Seek(int32 _Pos);
	void RelSeek(int32 _Delta);
	void SeekToEnd();
	bool EndOfFile();

	// Raw transfers of _Size bytes (0 to 2^31 - 1; anything else raises CCException).
	void Read(void* _pDest, mint _Size);
	void Write(const void* _pSrc, mint _Size);
	void Read(uint8& _Byte) { Read(&_Byte, mint(1)); }
	void Write(uint8 _Byte) { Write(&_Byte, mint(1)); }

	// Typed values, little-endian in the file.
	template <class T>
	void ReadLE(T& _Value)
	{
		CheckType<T>();
		uint8 Bytes[sizeof(T)];
		Read(Bytes, mint(sizeof(T)));
		if constexpr (std::endian::native == std::endian::big)
			Reverse(Bytes, sizeof(T));
		memcpy(&_Value, Bytes, sizeof(T));
	}
	template <class T>
	void WriteLE(const T& _Value)
	{
		CheckType<T>();
		uint8 Bytes[sizeof(T)];
		memcpy(Bytes, &_Value, sizeof(T));
		if constexpr (std::endian::native == std::endian::big)
			Reverse(Bytes, sizeof(T));
		Write(Bytes, mint(sizeof(T)));
	}
	// Typed values, big-endian in the file (all bytes of the value reversed).
	template <class T>
	void ReadBE(T& _Value)
	{
		CheckType<T>();
		uint8 Bytes[sizeof(T)];
		Read(Bytes, mint(sizeof(T)));
		if constexpr (std::endian::native == std::endian::little)
			Reverse(Bytes, sizeof(T));
		memcpy(&_Value, Bytes, sizeof(T));
	}
	template <class T>
	void WriteBE(const T& _Value)
	{
		CheckType<T>();
		uint8 Bytes[sizeof(T)];
		memcpy(Bytes, &_Value, sizeof(T));
		if constexpr (std::endian::native == std::endian::little)
			Reverse(Bytes, sizeof(T));
		Write(Bytes, mint(sizeof(T)));
	}
	// Arrays of _Count elements (_pArray holds _Count, may be null when 0), moved in
	// chunks of 256 elements, one raw transfer per chunk (8-bit: one transfer). A
	// negative count raises CCException.
	template <class T>
	void ReadLE(T* _pArray, int _Count)
	{
		CheckArrayType<T>();
		CheckCount(_Count, "ReadLE");
		if constexpr (sizeof(T) == 1)
			Read((void*)_pArray, mint(_Count));
		else
		{
			uint8 Buffer[256 * sizeof(T)];
			for (int i = 0; i < _Count;)
			{
				int n = (_Count - i < 256) ? _Count - i : 256;
				Read(Buffer, mint(n) * mint(sizeof(T)));
				for (int j = 0; j < n; j++)
				{
					if constexpr (std::endian::native == std::endian::big)
						Reverse(Buffer + j * sizeof(T), sizeof(T));
					memcpy(&_pArray[i + j], Buffer + j * sizeof(T), sizeof(T));
				}
				i += n;
			}
		}
	}
	template <class T>
	void WriteLE(const T* _pArray, int _Count)
	{
		CheckArrayType<T>();
		CheckCount(_Count, "WriteLE");
		if constexpr (sizeof(T) == 1)
			Write((const void*)_pArray, mint(_Count));
		else
		{
			uint8 Buffer[256 * sizeof(T)];
			for (int i = 0; i < _Count;)
			{
				int n = (_Count - i < 256) ? _Count - i : 256;
				for (int j = 0; j < n; j++)
				{
					memcpy(Buffer + j * sizeof(T), &_pArray[i + j], sizeof(T));
					if constexpr (std::endian::native == std::endian::big)
						Reverse(Buffer + j * sizeof(T), sizeof(T));
				}
				Write(Buffer, mint(n) * mint(sizeof(T)));
				i += n;
			}
		}
	}

	// One line: up to 4095 units (bytes, or 16-bit characters in a 16-bit text stream)
	// up to and without LF, one trailing CR dropped. Empty at the end of the file.
	CStr Readln();
	// One line followed by CR LF, in the stream's character width. Null is an empty line.
	void Writeln(const char* _pText);
	void Writeln(const wchar* _pText);
	void Writeln(CStr _Text);
	// Pads with "1234567890123456" filler up to the next multiple of _n (>= 1; smaller
	// values raise CCException).
	void Align(int _n);

private:
	static void Reverse(uint8* _pBytes, size_t _n)
	{
		for (size_t i = 0; i < _n / 2; i++)
		{
			uint8 t = _pBytes[i];
			_pBytes[i] = _pBytes[_n - 1 - i];
			_pBytes[_n - 1 - i] = t;
		}
	}
	template <class T>
	static constexpr void CheckType()
	{
		static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, long double>,
			"typed transfers take integers of 8 to 64 bits, float and double");
	}
	template <class T>
	static constexpr void CheckArrayType()
	{
		CheckType<T>();
		static_assert(sizeof(T) <= 4 || std::is_same_v<T, double>, "no array forms for 64-bit integers");
	}
	void CheckCount(int _Count, const char* _pFunction);
};

typedef TPtr<CCFile> spCCFile;

#endif
