// The headless video player and its decoder of this project's own video format.
#include "Raster/MVideoDecoder_Headless.h"
#include "Raster/MVideoFileIO.h"

#include "MRTC_Exception.h"

#include <algorithm>
#include <cstring>

namespace
{
// Builds the value from single bytes, lowest first, so neither the host's byte order nor the
// alignment of _p matters. The bytes 10 02 00 00 (hex) give 0x210, which is 528.
uint32 ReadU32(const uint8* _p)
{
	return uint32(_p[0]) | (uint32(_p[1]) << 8) | (uint32(_p[2]) << 16) | (uint32(_p[3]) << 24);
}

void WriteU32(std::vector<uint8>& _lBytes, uint32 _Value)
{
	for (int i = 0; i < 4; i++)
		_lBytes.push_back(uint8(_Value >> (8 * i)));
}

const char VIDEOHEADLESS_MAGIC[4] = {'Z', 'V', 'I', 'D'};
constexpr uint32 VIDEOHEADLESS_VERSION = 1;
} // namespace

// ---------------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------------
CVideoDecoder_Headless::CVideoDecoder_Headless(CVideoPlayer_Headless* _pPlayer, int _Number, const char* _pFileName,
	spIVideoFileIO _spIO)
	: m_pPlayer(_pPlayer), m_Number(_Number), m_FileName(_pFileName), m_spIO(_spIO), m_bOpen(true)
{
	// The hooks capture this as a bare pointer, while the provider is reference counted and may
	// outlive the decoder. The destructor therefore has to clear them.
	m_spIO->m_Lock = [this]() { m_IOLock.lock(); };
	m_spIO->m_TryLock = [this]() { return m_IOLock.try_lock(); };
	m_spIO->m_Unlock = [this]() {
		m_IOLock.unlock();
		return int32(0);
	};
}

CVideoDecoder_Headless::~CVideoDecoder_Headless()
{
	// A destructor must not let an exception out, so a CCException from closing ends here and the
	// hooks below are still cleared.
	try
	{
		Close();
	}
	catch (CCException&)
	{
	}
	// Clearing comes after Close, since the provider may still take the lock while it closes.
	if (m_spIO)
	{
		m_spIO->m_Lock = nullptr;
		m_spIO->m_TryLock = nullptr;
		m_spIO->m_Unlock = nullptr;
	}
}

uint32 CVideoDecoder_Headless::Now()
{
	return m_pPlayer->m_pClock->Video_Milliseconds();
}

void CVideoDecoder_Headless::Record(const CStr& _Call)
{
	if (!m_pPlayer->m_bRecord)
		return;
	// The log belongs to the player and is shared by its decoders, so appending is serialised. The
	// number in front tells their entries apart.
	std::lock_guard<std::mutex> Guard(m_pPlayer->m_LogLock);
	m_pPlayer->m_lLog.push_back(std::string(CStr("#%d ", m_Number).Str()) + _Call.Str());
}

// Fills the decoder's fields from the header and checks them before anything is sized from them.
// Any failure throws with the file name, so playing code can rely on nonzero dimensions, frame
// count and rate.
void CVideoDecoder_Headless::ReadHeader()
{
	uint8 Header[VIDEOHEADLESS_HEADERSIZE];
	const uint32 Done = m_spIO->ReadHeader(0, Header, VIDEOHEADLESS_HEADERSIZE);
	const char* pName = m_FileName.Str();
	if (Done < VIDEOHEADLESS_HEADERSIZE)
		ThrowError_static("CVideoDecoder_Headless::Open",
			CStr("%s: the video header is cut short (%u of %u bytes).", pName, Done, VIDEOHEADLESS_HEADERSIZE).Str());
	if (memcmp(Header, VIDEOHEADLESS_MAGIC, 4) != 0)
		ThrowError_static("CVideoDecoder_Headless::Open", CStr("%s: not a ZVID video file.", pName).Str());
	const uint32 Version = ReadU32(Header + 4);
	if (Version != VIDEOHEADLESS_VERSION)
		ThrowError_static("CVideoDecoder_Headless::Open",
			CStr("%s: unsupported video version %u (only %u).", pName, Version, VIDEOHEADLESS_VERSION).Str());
	m_Width = ReadU32(Header + 8);
	m_Height = ReadU32(Header + 12);
	m_nFrames = ReadU32(Header + 16);
	m_Rate = ReadU32(Header + 20);
	m_nTracks = ReadU32(Header + 24);
	m_FileSize = ReadU32(Header + 28);
	if (m_Width < 1 || m_Width > VIDEOHEADLESS_MAXSIZE || m_Height < 1 || m_Height > VIDEOHEADLESS_MAXSIZE)
		ThrowError_static("CVideoDecoder_Headless::Open",
			CStr("%s: invalid video size %u x %u (1 to %u).", pName, m_Width, m_Height, VIDEOHEADLESS_MAXSIZE).Str());
	if (m_nFrames < 1 || m_nFrames > VIDEOHEADLESS_MAXFRAMES)
		ThrowError_static("CVideoDecoder_Headless::Open",
			CStr("%s: invalid frame count %u (1 to %u).", pName, m_nFrames, VIDEOHEADLESS_MAXFRAMES).Str());
	if (m_Rate < 1 || m_Rate > VIDEOHEADLESS_MAXRATE)
		ThrowError_static("CVideoDecoder_Headless::Open",
			CStr("%s: invalid frame rate %u (1 to %u).", pName, m_Rate, VIDEOHEADLESS_MAXRATE).Str());
	if (m_nTracks > VIDEOHEADLESS_MAXTRACKS)
		ThrowError_static("CVideoDecoder_Headless::Open",
			CStr("%s: invalid sound-track count %u (at most %u).", pName, m_nTracks, VIDEOHEADLESS_MAXTRACKS).Str());
	// The sum is taken in 64 bits so that a large frame count cannot wrap and match by accident.
	// Three frames of 32 bytes need the header size plus 96. The INT32_MAX bound also keeps every
	// frame offset in DoFrame within uint32.
	const int64 Expected = int64(VIDEOHEADLESS_HEADERSIZE) + int64(m_nFrames) * FrameBytes();
	if (Expected > int64(INT32_MAX) || int64(m_FileSize) != Expected)
		ThrowError_static("CVideoDecoder_Headless::Open",
			CStr("%s: the header gives %u bytes, its frames need %l.", pName, m_FileSize, Expected).Str());

	// The ring holds about a frame ahead (the provider asks for a third of three).
	const uint32 RingBytes = m_spIO->GetBufferSize(std::max(FrameBytes(), VIDEOIO_PIECE) * 3);
	// The provider is handed this vector's memory next, so the vector must not be resized while
	// the provider uses it.
	m_lRing.assign(RingBytes, 0);
	m_spIO->SetInfo(m_lRing.data(), RingBytes, m_FileSize, 0);
	m_lFrame.assign(FrameBytes(), 0);
	m_iFrame = 1;
	// Due at once: the first Wait after opening answers 0 unless the decoder is paused.
	m_NextDue = Now();
}

// Fills at most one ring's worth per call, piece by piece. It stops early when Idle reads nothing
// (0) or cannot take the lock (-1), so it never spins on a full or busy ring.
void CVideoDecoder_Headless::ReadAhead()
{
	if (!m_bOpen)
		return;
	const size_t nPieces = m_lRing.size() / VIDEOIO_PIECE;
	for (size_t i = 0; i < nPieces; i++)
		if (m_spIO->Idle() <= 0)
			break;
}

void CVideoDecoder_Headless::Goto(uint32 _iFrame)
{
	// The inner max keeps the upper bound at 1 or more, because clamp is undefined when its bounds
	// are reversed. With 10 frames, 0 becomes 1 and 25 becomes 10.
	m_iFrame = std::clamp<uint32>(_iFrame, 1, std::max<uint32>(m_nFrames, 1));
	m_NextDue = Now();
	Record(CStr("Goto %u", m_iFrame));
}

void CVideoDecoder_Headless::Pause(bool _bPause)
{
	m_bPaused = _bPause;
	Record(CStr("Pause %d", _bPause ? 1 : 0));
}

int32 CVideoDecoder_Headless::Wait()
{
	// Runs before the pause test, so polling a paused video still fills the ring.
	ReadAhead();
	if (m_bPaused)
		return 1;
	// The signed difference survives the clock's wrap. With a due time of 0xFFFFFFF0 and a clock
	// of 0x10 it is 32, so the frame is due. This holds while the two lie less than 2^31 ms apart.
	return int32(Now() - m_NextDue) >= 0 ? 0 : 1;
}

void CVideoDecoder_Headless::DoFrame()
{
	if (!m_bOpen)
		ThrowError_static("CVideoDecoder_Headless::DoFrame", CStr("%s: the video is closed.", m_FileName.Str()).Str());
	const uint32 Bytes = FrameBytes();
	// Frames count from 1 and lie back to back after the header. With 32-byte frames, frame 3
	// starts 64 bytes past it.
	const uint32 Offset = VIDEOHEADLESS_HEADERSIZE + (m_iFrame - 1) * Bytes;
	const uint32 Done = m_spIO->ReadFrame(m_iFrame, Offset, m_lFrame.data(), Bytes);
	if (Done < Bytes)
		ThrowError_static("CVideoDecoder_Headless::DoFrame",
			CStr("%s: frame %u is cut short (%u of %u bytes).", m_FileName.Str(), m_iFrame, Done, Bytes).Str());
	Record(CStr("DoFrame %u", m_iFrame));
}

void CVideoDecoder_Headless::NextFrame()
{
	m_iFrame = m_iFrame >= m_nFrames ? 1 : m_iFrame + 1;
	// Counted from now rather than from the previous due time, so a late caller gets no burst of
	// frames to catch up. The division drops the fraction: 30 frames per second gives 33 ms. A
	// rate of 0 would divide by zero, which ReadHeader rules out.
	m_NextDue = Now() + 1000 / m_Rate;
}

void CVideoDecoder_Headless::CopyToBuffer(void* _pDest, uint32 _Pitch, uint32 _Height, uint32 _x, uint32 _y, uint32 _Flags)
{
	const uint32 Format = _Flags & VIDEOCOPY_FORMATMASK;
	uint32 PixelSize = 0;
	switch (Format)
	{
	case VIDEOCOPY_RGB565: PixelSize = 2; break;
	case VIDEOCOPY_RGB24:
	case VIDEOCOPY_BGR24: PixelSize = 3; break;
	case VIDEOCOPY_RGBA32:
	case VIDEOCOPY_ABGR32: PixelSize = 4; break;
	default:
		ThrowError_static("CVideoDecoder_Headless::CopyToBuffer", CStr("Unsupported copy format %u.", Format).Str());
	}
	// The format is checked before this, so a bad one throws even with a null target.
	// VIDEOCOPY_ALL changes only the log text; the copy below always writes every visible pixel.
	Record(CStr("Copy %u %s", Format, (_Flags & VIDEOCOPY_ALL) ? "all" : "changed"));
	if (!_pDest)
		return;
	// Only whole pixels count: a pitch of 10 bytes at 3 bytes per pixel gives 3, and the last byte
	// stays untouched.
	const uint32 RowPixels = _Pitch / PixelSize;
	// The comparison comes first because the unsigned subtraction would wrap when the start lies
	// past the end. A target of 100 rows with _y at 90 takes at most 10 rows.
	const uint32 nRows = _Height > _y ? std::min(m_Height, _Height - _y) : 0;
	const uint32 nCols = RowPixels > _x ? std::min(m_Width, RowPixels - _x) : 0;
	for (uint32 y = 0; y < nRows; y++)
	{
		const uint8* pSrc = m_lFrame.data() + size_t(y) * m_Width * 4;
		uint8* pDst = static_cast<uint8*>(_pDest) + size_t(y + _y) * _Pitch + size_t(_x) * PixelSize;
		for (uint32 x = 0; x < nCols; x++, pSrc += 4, pDst += PixelSize)
		{
			const uint8 b = pSrc[0], g = pSrc[1], r = pSrc[2], a = pSrc[3];
			switch (Format)
			{
			case VIDEOCOPY_RGB565:
			{
				// Keeps the top 5, 6 and 5 bits. Red 255, green 128 and blue 8 give 63488 + 1024 +
				// 1 = 0xFC01, stored as 01 then FC.
				const uint16 w = uint16(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
				pDst[0] = uint8(w);
				pDst[1] = uint8(w >> 8);
				break;
			}
			case VIDEOCOPY_RGB24: pDst[0] = b; pDst[1] = g; pDst[2] = r; break;
			case VIDEOCOPY_BGR24: pDst[0] = r; pDst[1] = g; pDst[2] = b; break;
			case VIDEOCOPY_RGBA32: pDst[0] = b; pDst[1] = g; pDst[2] = r; pDst[3] = a; break;
			// Only VIDEOCOPY_ABGR32 gets here, since the first switch has thrown for unknown
			// formats.
			default: pDst[0] = r; pDst[1] = g; pDst[2] = b; pDst[3] = a; break;
			}
		}
	}
}

void CVideoDecoder_Headless::SetVolume(uint32 _iTrack, int32 _Volume)
{
	Record(CStr("SetVolume %u %d", _iTrack, _Volume));
}

void CVideoDecoder_Headless::SetSoundOnOff(bool _bOn)
{
	m_bSoundOn = _bOn;
	Record(_bOn ? "SoundOn" : "SoundOff");
}

void CVideoDecoder_Headless::Service()
{
	ReadAhead();
}

void CVideoDecoder_Headless::Close()
{
	if (!m_bOpen)
		return;
	// Cleared before the provider closes, so if that throws, the destructor does not try again.
	// From here on ReadAhead does nothing and DoFrame throws.
	m_bOpen = false;
	m_spIO->Close();
	Record("Close");
}

// ---------------------------------------------------------------------------------
// Player
// ---------------------------------------------------------------------------------
CVideoPlayer_Headless::CVideoPlayer_Headless(IVideoClock* _pClock) : m_pClock(_pClock ? _pClock : IVideoClock::GetSystem())
{
}

void CVideoPlayer_Headless::SetSoundSystem(TPtr<CReferenceCount> _spDevice)
{
	m_spSoundSystem = _spDevice;
}

TPtr<CReferenceCount> CVideoPlayer_Headless::GetSoundSystem()
{
	return m_spSoundSystem;
}

void CVideoPlayer_Headless::SetSoundTrack(uint32 _nTracks, uint32 _iTrack)
{
	m_nTracks = _nTracks;
	m_iTrack = _iTrack;
}

void CVideoPlayer_Headless::SetIO(PFN_VIDEOIO_CREATE _pfnCreate)
{
	m_pfnCreateIO = _pfnCreate;
}

spIVideoDecoder CVideoPlayer_Headless::Open(const char* _pFileName, uint32 _OpenFlags)
{
	spIVideoFileIO spIO = m_pfnCreateIO ? m_pfnCreateIO(m_pClock) : CVideoFileIO_CCFile::Create(m_pClock);
	// A file that cannot be opened is an ordinary null result; bad contents throw later, from
	// ReadHeader.
	if (!spIO || !spIO->Open(_pFileName, _OpenFlags))
		return spIVideoDecoder();
	// The smart pointer owns the decoder before the header is read, so a throw there destroys it
	// and closes the file. The decoder uses this player's clock and log, so the player must
	// outlive it.
	TPtr<CVideoDecoder_Headless> spDecoder = new CVideoDecoder_Headless(this, ++m_nOpened, _pFileName, spIO);
	if (!spDecoder)
		ThrowMemError_static("CVideoPlayer_Headless::Open");
	spDecoder->Record(CStr("Open %s", CStr(_pFileName).GetFilename().Str()));
	spDecoder->ReadHeader();
	return spIVideoDecoder(spDecoder.Get());
}

// Builds a whole file in memory, in the field order ReadHeader expects. _Pixel is called frame by
// frame, then row by row, and returns 0xAARRGGBB. Written lowest byte first, 0xFF102030 becomes 30
// 20 10 FF, the b, g, r, a order CopyToBuffer reads.
std::vector<uint8> CVideoPlayer_Headless::MakeFile(uint32 _Width, uint32 _Height, uint32 _nFrames, uint32 _Rate,
	uint32 _nTracks, const std::function<uint32(uint32 _iFrame, uint32 _x, uint32 _y)>& _Pixel)
{
	std::vector<uint8> lBytes(VIDEOHEADLESS_MAGIC, VIDEOHEADLESS_MAGIC + 4);
	WriteU32(lBytes, VIDEOHEADLESS_VERSION);
	WriteU32(lBytes, _Width);
	WriteU32(lBytes, _Height);
	WriteU32(lBytes, _nFrames);
	WriteU32(lBytes, _Rate);
	WriteU32(lBytes, _nTracks);
	WriteU32(lBytes, uint32(VIDEOHEADLESS_HEADERSIZE + uint64(_nFrames) * _Width * _Height * 4));
	lBytes.reserve(lBytes.size() + size_t(_nFrames) * _Width * _Height * 4);
	for (uint32 f = 1; f <= _nFrames; f++)
		for (uint32 y = 0; y < _Height; y++)
			for (uint32 x = 0; x < _Width; x++)
				WriteU32(lBytes, _Pixel(f, x, y));
	return lBytes;
}
