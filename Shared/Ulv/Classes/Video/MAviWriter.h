// The AVI writer under CAviFile: the steps of writing a video stream (open the file,
// create a stream, choose the compressor, make the compressed stream, set its format,
// write samples, release), and their form on this platform, a RIFF AVI writer.
//
// Handles are small positive integers; 0 is none. A step that fails returns 0 or
// false and leaves what was opened as it is; releasing cleans it up.
#ifndef MAVIWRITER_H
#define MAVIWRITER_H

#include "MRTC_Str.h"

#include <memory>
#include <vector>

// Four-character codes as stored: the first character in the lowest byte.
constexpr uint32 AVI_FOURCC(char _a, char _b, char _c, char _d)
{
	return uint32(uint8(_a)) | (uint32(uint8(_b)) << 8) | (uint32(uint8(_c)) << 16) | (uint32(uint8(_d)) << 24);
}
constexpr uint32 AVI_STREAMTYPE_VIDEO = AVI_FOURCC('v', 'i', 'd', 's');
constexpr uint32 AVI_HANDLER_DIB = AVI_FOURCC('D', 'I', 'B', ' ');
constexpr int AVI_OF_WRITE = 0x0001;
constexpr int AVI_OF_CREATE = 0x1000;
constexpr uint32 AVI_IF_KEYFRAME = 0x10;
constexpr uint32 AVI_F_HASINDEX = 0x10;
constexpr uint32 AVI_BI_RGB = 0;

// The description of a new stream; zero except what its creator sets.
class CAviStreamInfo
{
public:
	uint32 m_fccType = 0;
	uint32 m_fccHandler = 0;
	uint32 m_Flags = 0;
	uint32 m_Scale = 0;
	uint32 m_Rate = 0;
	uint32 m_SuggestedBufferSize = 0;
	int32 m_FrameLeft = 0, m_FrameTop = 0, m_FrameRight = 0, m_FrameBottom = 0;
};

// The compression chosen for a stream: the stream type and the compressor's code
// (0 or "DIB ": uncompressed).
class CAviCompressOptions
{
public:
	uint32 m_fccType = 0;
	uint32 m_fccHandler = 0;
};

// The 40-byte bitmap-information header that is the format of a video stream.
class CAviBitmapInfo
{
public:
	uint32 m_Size = 40;
	int32 m_Width = 0;
	int32 m_Height = 0; // positive: rows bottom-up
	uint16 m_Planes = 1;
	uint16 m_BitCount = 0;
	uint32 m_Compression = AVI_BI_RGB;
	uint32 m_SizeImage = 0;
	int32 m_XPelsPerMeter = 0;
	int32 m_YPelsPerMeter = 0;
	uint32 m_ClrUsed = 0;
	uint32 m_ClrImportant = 0;
};

class CAviWriter : public CReferenceCount
{
public:
	virtual void Init() {}
	virtual void Exit() {}
	// Opens _FileName in _Mode (AVI_OF_WRITE | AVI_OF_CREATE); 0 on failure.
	virtual int FileOpen(const CStr& _FileName, int _Mode) = 0;
	// Adds a stream to an open file; 0 on failure.
	virtual int FileCreateStream(int _hFile, const CAviStreamInfo& _Info) = 0;
	// Chooses the compression of a stream into _Options; false when none is chosen.
	virtual bool SaveOptions(int _hStream, CAviCompressOptions& _Options) = 0;
	// The stream that compresses into _hStream with _Options; 0 on failure.
	virtual int MakeCompressedStream(int _hStream, const CAviCompressOptions& _Options) = 0;
	// Sets the format of a stream at sample _Pos; false on failure.
	virtual bool StreamSetFormat(int _hStream, int _Pos, const CAviBitmapInfo& _Format) = 0;
	// Writes _nSamples samples (_Size bytes at _pData, the caller's) at sample _Pos with
	// the index flags _Flags; false on failure.
	virtual bool StreamWrite(int _hStream, int _Pos, int _nSamples, const void* _pData, int _Size, uint32 _Flags) = 0;
	virtual void StreamRelease(int _hStream) = 0;
	// Finishes the file (index and sizes) and closes it.
	virtual void FileRelease(int _hFile) = 0;
};

// AVI files written as RIFF: "hdrl" with "avih" and one "strl" ("strh" of type "vids",
// "strf" holding the bitmap header), "movi" of "00db" chunks, then "idx1". The
// compressor setting has one value, "uncompressed"; frames are stored as they are
// given, so every frame is a key frame. Files stay below 2 GiB (32-bit RIFF sizes):
// a write that would pass that fails.
class CAviWriter_Riff : public CAviWriter
{
	enum
	{
		AVI_STREAMHANDLE0 = 0x10000,
	};
	class CFileState;
	std::vector<std::unique_ptr<CFileState>> m_lpFiles; // slot i: handle i + 1
	// The file handle of each stream handle (slot i: handle AVI_STREAMHANDLE0 + i), 0
	// once released.
	std::vector<int> m_lStreamFiles;
	CStr m_Compressor;

	CFileState* GetFile(int _hFile);
	CFileState* GetStreamFile(int _hStream);
	bool WriteHeaders(CFileState& _File);

public:
	CAviWriter_Riff();
	~CAviWriter_Riff();

	// The compressor SaveOptions chooses: "uncompressed" (the default and only value
	// this writer knows); any other value makes SaveOptions fail.
	void SetCompressor(const CStr& _Compressor) { m_Compressor = _Compressor; }
	CStr GetCompressor() const { return m_Compressor; }

	int FileOpen(const CStr& _FileName, int _Mode) override;
	int FileCreateStream(int _hFile, const CAviStreamInfo& _Info) override;
	bool SaveOptions(int _hStream, CAviCompressOptions& _Options) override;
	int MakeCompressedStream(int _hStream, const CAviCompressOptions& _Options) override;
	bool StreamSetFormat(int _hStream, int _Pos, const CAviBitmapInfo& _Format) override;
	bool StreamWrite(int _hStream, int _Pos, int _nSamples, const void* _pData, int _Size, uint32 _Flags) override;
	void StreamRelease(int _hStream) override;
	void FileRelease(int _hFile) override;
};

#endif
