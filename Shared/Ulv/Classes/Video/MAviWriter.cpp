// The RIFF AVI writer: one uncompressed video stream per file, headers written when the
// format is known and completed with the index when the file is released.
#include "MAviWriter.h"

#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <algorithm>
#include <cstring>

namespace
{
// Byte positions of the fixed header of a file with one video stream.
constexpr int32 AVI_POS_MOVI = 212;         // "LIST" of the frames
constexpr int32 AVI_SIZE_HDRL = 192;        // "hdrl" list data, its type included
constexpr int32 AVI_SIZE_HEADER = AVI_POS_MOVI + 12;
// The largest file: positions and sizes are 32-bit and the file layer's are signed.
constexpr int64 AVI_MAXFILE = 0x7FFFFFFF;
// Bytes of a frame chunk's first write (see StreamWrite): a whole line of the file layer.
constexpr size_t AVI_CHUNKHEAD = 65536;

void WriteFourCC(CCFile& _File, const char* _pCode)
{
	_File.Write(_pCode, mint(4));
}

void WriteU32(CCFile& _File, uint32 _v)
{
	_File.WriteLE(_v);
}
} // namespace

class CAviWriter_Riff::CFileState
{
public:
	CCFile m_File;
	CStr m_FileName;
	bool m_bHasStream = false;
	bool m_bHeaderWritten = false;
	bool m_bBroken = false; // a write failed: the file is not finished further
	CAviStreamInfo m_Info;
	CAviBitmapInfo m_Format;
	int32 m_nFrames = 0;
	int64 m_MoviEnd = AVI_SIZE_HEADER; // position after the last frame chunk
	// idx1 entries: flags, offset from the "movi" type, size.
	std::vector<uint32> m_lIndex;
	// The start of a frame chunk: its 8-byte header and the first bytes of the frame.
	std::vector<uint8> m_lChunkHead;
};

CAviWriter_Riff::CAviWriter_Riff() : m_Compressor("uncompressed")
{
}

CAviWriter_Riff::~CAviWriter_Riff()
{
	// Files still open are finished, so nothing written is lost.
	for (size_t i = 0; i < m_lpFiles.size(); i++)
		if (m_lpFiles[i])
			FileRelease(int(i + 1));
}

CAviWriter_Riff::CFileState* CAviWriter_Riff::GetFile(int _hFile)
{
	if (_hFile < 1 || size_t(_hFile) > m_lpFiles.size())
		return nullptr;
	return m_lpFiles[_hFile - 1].get();
}

CAviWriter_Riff::CFileState* CAviWriter_Riff::GetStreamFile(int _hStream)
{
	const int i = _hStream - AVI_STREAMHANDLE0;
	if (i < 0 || size_t(i) >= m_lStreamFiles.size())
		return nullptr;
	return GetFile(m_lStreamFiles[i]);
}

int CAviWriter_Riff::FileOpen(const CStr& _FileName, int _Mode)
{
	if ((_Mode & (AVI_OF_WRITE | AVI_OF_CREATE)) != (AVI_OF_WRITE | AVI_OF_CREATE))
		return 0;
	auto spFile = std::make_unique<CFileState>();
	try
	{
		spFile->m_File.Open(_FileName, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
	}
	catch (CCException&)
	{
		return 0;
	}
	spFile->m_FileName = _FileName;
	m_lpFiles.push_back(std::move(spFile));
	return int(m_lpFiles.size());
}

int CAviWriter_Riff::FileCreateStream(int _hFile, const CAviStreamInfo& _Info)
{
	CFileState* pFile = GetFile(_hFile);
	// One video stream per file.
	if (!pFile || pFile->m_bHasStream || _Info.m_fccType != AVI_STREAMTYPE_VIDEO)
		return 0;
	pFile->m_bHasStream = true;
	pFile->m_Info = _Info;
	m_lStreamFiles.push_back(_hFile);
	return AVI_STREAMHANDLE0 + int(m_lStreamFiles.size()) - 1;
}

bool CAviWriter_Riff::SaveOptions(int _hStream, CAviCompressOptions& _Options)
{
	if (!GetStreamFile(_hStream) || CStr::CompareNoCase(m_Compressor, "uncompressed") != 0)
		return false;
	_Options.m_fccType = AVI_STREAMTYPE_VIDEO;
	_Options.m_fccHandler = AVI_HANDLER_DIB;
	return true;
}

int CAviWriter_Riff::MakeCompressedStream(int _hStream, const CAviCompressOptions& _Options)
{
	// Uncompressed: the compressed stream writes straight into the stream.
	if (!GetStreamFile(_hStream) || (_Options.m_fccHandler != 0 && _Options.m_fccHandler != AVI_HANDLER_DIB))
		return 0;
	m_lStreamFiles.push_back(m_lStreamFiles[_hStream - AVI_STREAMHANDLE0]);
	return AVI_STREAMHANDLE0 + int(m_lStreamFiles.size()) - 1;
}

bool CAviWriter_Riff::StreamSetFormat(int _hStream, int _Pos, const CAviBitmapInfo& _Format)
{
	CFileState* pFile = GetStreamFile(_hStream);
	if (!pFile || _Pos != 0 || pFile->m_bHeaderWritten)
		return false;
	// Frames are stored as given: only uncompressed 24-bit rows are known here.
	if (_Format.m_Size != 40 || _Format.m_Width <= 0 || _Format.m_Height == 0 || _Format.m_Planes != 1 ||
		_Format.m_BitCount != 24 || _Format.m_Compression != AVI_BI_RGB)
		return false;
	pFile->m_Format = _Format;
	return WriteHeaders(*pFile);
}

// The fixed header with the frame counts and sizes known so far; written once when the
// format is set and again, in place, when the file is finished.
bool CAviWriter_Riff::WriteHeaders(CFileState& _File)
{
	const CAviStreamInfo& Info = _File.m_Info;
	const CAviBitmapInfo& Fmt = _File.m_Format;
	const uint32 Rate = Info.m_Rate;
	const uint32 Scale = Info.m_Scale ? Info.m_Scale : 1;
	const uint32 IndexBytes = _File.m_nFrames ? uint32(8 + 16 * _File.m_nFrames) : 0;
	const uint32 RiffSize = uint32(_File.m_MoviEnd - 8) + IndexBytes;
	try
	{
		CCFile& f = _File.m_File;
		f.Seek(0);
		WriteFourCC(f, "RIFF");
		WriteU32(f, RiffSize);
		WriteFourCC(f, "AVI ");
		WriteFourCC(f, "LIST");
		WriteU32(f, AVI_SIZE_HDRL);
		WriteFourCC(f, "hdrl");

		WriteFourCC(f, "avih");
		WriteU32(f, 56);
		WriteU32(f, Rate ? uint32(uint64(1000000) * Scale / Rate) : 0); // microseconds per frame
		WriteU32(f, Rate ? uint32(uint64(Fmt.m_SizeImage) * Rate / Scale) : 0); // bytes per second
		WriteU32(f, 0);                                                   // padding granularity
		WriteU32(f, AVI_F_HASINDEX);
		WriteU32(f, uint32(_File.m_nFrames));
		WriteU32(f, 0); // initial frames
		WriteU32(f, 1); // streams
		WriteU32(f, Info.m_SuggestedBufferSize);
		WriteU32(f, uint32(Fmt.m_Width));
		WriteU32(f, uint32(Fmt.m_Height < 0 ? -Fmt.m_Height : Fmt.m_Height));
		for (int i = 0; i < 4; i++)
			WriteU32(f, 0);

		WriteFourCC(f, "LIST");
		WriteU32(f, 4 + 64 + 48);
		WriteFourCC(f, "strl");
		WriteFourCC(f, "strh");
		WriteU32(f, 56);
		WriteU32(f, Info.m_fccType);
		WriteU32(f, Info.m_fccHandler);
		WriteU32(f, Info.m_Flags);
		WriteU32(f, 0); // priority and language
		WriteU32(f, 0); // initial frames
		WriteU32(f, Info.m_Scale);
		WriteU32(f, Info.m_Rate);
		WriteU32(f, 0); // start
		WriteU32(f, uint32(_File.m_nFrames));
		WriteU32(f, Info.m_SuggestedBufferSize);
		WriteU32(f, 0); // quality
		WriteU32(f, 0); // sample size
		f.WriteLE(int16(Info.m_FrameLeft));
		f.WriteLE(int16(Info.m_FrameTop));
		f.WriteLE(int16(Info.m_FrameRight));
		f.WriteLE(int16(Info.m_FrameBottom));

		WriteFourCC(f, "strf");
		WriteU32(f, 40);
		WriteU32(f, Fmt.m_Size);
		f.WriteLE(Fmt.m_Width);
		f.WriteLE(Fmt.m_Height);
		f.WriteLE(Fmt.m_Planes);
		f.WriteLE(Fmt.m_BitCount);
		WriteU32(f, Fmt.m_Compression);
		WriteU32(f, Fmt.m_SizeImage);
		f.WriteLE(Fmt.m_XPelsPerMeter);
		f.WriteLE(Fmt.m_YPelsPerMeter);
		WriteU32(f, Fmt.m_ClrUsed);
		WriteU32(f, Fmt.m_ClrImportant);

		WriteFourCC(f, "LIST");
		WriteU32(f, uint32(_File.m_MoviEnd - AVI_POS_MOVI - 8));
		WriteFourCC(f, "movi");
		if (f.Pos() != AVI_SIZE_HEADER)
			return false;
		f.Seek(int32(_File.m_MoviEnd));
	}
	catch (CCException&)
	{
		_File.m_bBroken = true;
		return false;
	}
	_File.m_bHeaderWritten = true;
	return true;
}

bool CAviWriter_Riff::StreamWrite(int _hStream, int _Pos, int _nSamples, const void* _pData, int _Size, uint32 _Flags)
{
	CFileState* pFile = GetStreamFile(_hStream);
	if (!pFile || !pFile->m_bHeaderWritten || pFile->m_bBroken)
		return false;
	// Frames follow each other, one sample of one whole frame per write.
	if (_Pos != pFile->m_nFrames || _nSamples != 1 || !_pData || _Size < 0 ||
		uint32(_Size) != pFile->m_Format.m_SizeImage)
		return false;
	const int64 ChunkBytes = 8 + int64(_Size) + (_Size & 1);
	const int64 IndexBytes = 8 + 16 * int64(pFile->m_nFrames + 1);
	if (pFile->m_MoviEnd + ChunkBytes + IndexBytes > AVI_MAXFILE)
		return false;
	try
	{
		// The header goes out with the frame's first 64 KiB in one write: a write that
		// short alone would make the file layer read the end of the file in first
		// and write it back beside the frame's own write, on every frame.
		CCFile& f = pFile->m_File;
		const size_t nHeadData = std::min(size_t(_Size), size_t(AVI_CHUNKHEAD - 8));
		std::vector<uint8>& lHead = pFile->m_lChunkHead;
		lHead.resize(8 + nHeadData);
		memcpy(lHead.data(), "00db", 4);
		MRTC_StoreLE32(lHead.data() + 4, uint32(_Size));
		memcpy(lHead.data() + 8, _pData, nHeadData);
		f.Seek(int32(pFile->m_MoviEnd));
		f.Write(lHead.data(), mint(lHead.size()));
		if (size_t(_Size) > nHeadData)
			f.Write((const uint8*)_pData + nHeadData, mint(size_t(_Size) - nHeadData));
		if (_Size & 1)
			f.Write(uint8(0));
	}
	catch (CCException&)
	{
		// The frame may be half written: the file keeps the frames before it.
		pFile->m_bBroken = true;
		return false;
	}
	// Uncompressed frames stand alone: every one is a key frame.
	pFile->m_lIndex.push_back(_Flags | AVI_IF_KEYFRAME);
	pFile->m_lIndex.push_back(uint32(pFile->m_MoviEnd - (AVI_POS_MOVI + 8)));
	pFile->m_lIndex.push_back(uint32(_Size));
	pFile->m_MoviEnd += ChunkBytes;
	pFile->m_nFrames++;
	return true;
}

void CAviWriter_Riff::StreamRelease(int _hStream)
{
	const int i = _hStream - AVI_STREAMHANDLE0;
	if (i >= 0 && size_t(i) < m_lStreamFiles.size())
		m_lStreamFiles[i] = 0;
}

void CAviWriter_Riff::FileRelease(int _hFile)
{
	CFileState* pFile = GetFile(_hFile);
	if (!pFile)
		return;
	if (pFile->m_bHeaderWritten)
	{
		try
		{
			CCFile& f = pFile->m_File;
			f.Seek(int32(pFile->m_MoviEnd));
			if (pFile->m_nFrames)
			{
				WriteFourCC(f, "idx1");
				WriteU32(f, uint32(16 * pFile->m_nFrames));
				for (int i = 0; i < pFile->m_nFrames; i++)
				{
					WriteFourCC(f, "00db");
					WriteU32(f, pFile->m_lIndex[i * 3 + 0]);
					WriteU32(f, pFile->m_lIndex[i * 3 + 1]);
					WriteU32(f, pFile->m_lIndex[i * 3 + 2]);
				}
			}
			WriteHeaders(*pFile);
		}
		catch (CCException&)
		{
		}
	}
	try
	{
		pFile->m_File.Close();
	}
	catch (CCException&)
	{
	}
	for (int& hFile : m_lStreamFiles)
		if (hFile == _hFile)
			hFile = 0;
	m_lpFiles[_hFile - 1].reset();
}
