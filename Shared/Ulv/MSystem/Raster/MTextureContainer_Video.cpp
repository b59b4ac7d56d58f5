// Video textures: videos opened on demand, stepped one due frame per build, closed
// when unused for a refresh and reopened where they stopped.
#include "Raster/MTextureContainer_Video.h"
#include "Raster/MVideoFileIO.h"

#include "MFile_DiskUtil.h"
#include "MFile_Misc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"

#include <atomic>
#include <cmath>

// Plays video files as textures, with one record per file that outlives its player handle.
// AddVideo only registers the file and its texture ID; the first size query or build opens it, and
// BuildInto then decodes and copies into the target image. OnRefresh drops the handle of a video
// whose last-used stamp is behind the shared refresh counter, and Close first saves frame and
// pause state so that ReopenAndRestore can carry on from there. The flag bits in the record link
// the calls: seeks clear the decoded bit, and the next build then decodes without waiting.
MRTC_IMPLEMENT_DYNAMIC(CTextureContainer_Video_Bink, CReferenceCount);

namespace
{
constexpr const char* BINK_GROUP = "SYSTEMCORE_TEX_BINK";
// Volume factors: at open and resume, and in updates with and without 3-D sound.
constexpr fp32 BINK_VOLUME_OPEN = 17500.0f;
constexpr fp32 BINK_VOLUME_3D = 19600.0f;
constexpr fp32 BINK_VOLUME_2D = 32767.0f;
constexpr int32 BINK_VOLUME_MIN = 33;

// Shared by every video container: counted by every OnRefresh.
std::atomic<int32> g_VideoRefreshCounter{0};

// Decides whether Open sets a volume and whether GlobalPause and GlobalResume do anything.
bool SoundContextExists()
{
	return MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.SOUND") != nullptr;
}

// Doubles from 1 until the size fits: 640 gives 1024, 512 stays 512 and 0 gives 1. It stops at
// 0x4000 (16384), because the next power, 32768, does not fit in an int16.
int16 Pow2AtLeast(uint32 _Size)
{
	uint32 p = 1;
	while (p < _Size && p < 0x4000)
		p <<= 1;
	return int16(p);
}
} // namespace

// ---------------------------------------------------------------------------------
// CTextureContainer_Video: the operations with a body in the base
// ---------------------------------------------------------------------------------
void CTextureContainer_Video::SetFrame(int, int)
{
}

void CTextureContainer_Video::GlobalPause()
{
}

void CTextureContainer_Video::GlobalResume()
{
}

// ---------------------------------------------------------------------------------
// CTC_BinkTexture
// ---------------------------------------------------------------------------------
void CTC_BinkTexture::Open()
{
	MRTC_ProfileScope Scope("CTC_BinkTexture::Open", BINK_GROUP);
	// Close also saves the frame and pause state, so opening an open video keeps them in the
	// record.
	if (IsOpen())
		Close();
	// The next build must treat its frame as the first one: decode it without waiting and copy it
	// whole.
	m_Flags &= ~CTC_BINK_DECODED;

	ISystemServices* pSys = MSystem_GetServices();
	const bool bSound = SoundContextExists();
	CRegistry* pEnv = pSys ? pSys->GetEnvironment() : nullptr;
	const int Track = pEnv ? pEnv->GetValuei("BINK_SOUNDTRACK", 0, false) : 0;

	IVideoPlayer* pPlayer = IVideoPlayer::GetCurrent();
	pPlayer->SetSoundTrack(1, uint32(Track));
	pPlayer->SetIO(&CVideoFileIO_CCFile::Create);
	// The headless player's videos need no second try with the other open flags.
	m_spVideo = pPlayer->Open(m_FileName.Str(), CTC_VIDEO_OPENFLAGS);
	if (!m_spVideo)
		ThrowError("Create", CStr("BinkOpen failed on %s", m_FileName.Str()).Str());

	CRegistry* pOptions = pSys ? pSys->GetOptions(false) : nullptr;
	// Read once per open; a changed option reaches this video only when it is opened again.
	m_SoundVolume = pOptions ? pOptions->GetValuef("SOUNDVOLUME", 1.0f) : 1.0f;
	if (bSound)
		m_spVideo->SetVolume(0, std::max<int32>(0, int32(m_Volume * m_SoundVolume * BINK_VOLUME_OPEN)));

	m_nFrames = int32(m_spVideo->GetFrameCount());
	// A one-frame video has nothing to repeat. With the bit cleared, BuildInto pauses it on that
	// frame instead of stepping on.
	if (m_nFrames == 1)
		m_Flags &= ~CTC_BINK_AUTORESTART;
	const uint32 w = m_spVideo->GetWidth(), h = m_spVideo->GetHeight();
	m_VideoWidth = int16(w);
	m_VideoHeight = int16(h);
	m_TextureWidth = Pow2AtLeast(w);
	m_TextureHeight = Pow2AtLeast(h);
	// Stamped here too, so a video opened only for its size is not behind the counter at the next
	// refresh.
	m_LastUsed = CTextureContainer_Video_Bink::GetRefreshCounter();
}

// Copies the player's state into the record while there is still a handle to ask. On a closed
// video it does nothing, which keeps the values saved by the last Close.
void CTC_BinkTexture::UpdateState()
{
	if (!IsOpen())
		return;
	if (m_spVideo->IsPaused())
		m_Flags |= CTC_BINK_PAUSED;
	else
		m_Flags &= ~CTC_BINK_PAUSED;
	m_SavedFrame = int32(m_spVideo->GetCurrentFrame());
	if (m_spVideo->GetCurrentFrame() == m_spVideo->GetFrameCount())
		m_Flags |= CTC_BINK_ONLASTFRAME;
	else
		m_Flags &= ~CTC_BINK_ONLASTFRAME;
}

void CTC_BinkTexture::Close()
{
	MRTC_ProfileScope Scope("CTC_BinkTexture::Close", BINK_GROUP);
	if (!IsOpen())
		return;
	// Must come before the handle is dropped, since UpdateState returns at once on a closed video.
	UpdateState();
	// The handle goes whatever the player answers: a closed video is reopened later.
	spIVideoDecoder spVideo = m_spVideo;
	// Cleared before the player is called, so the record counts as closed even if one of the calls
	// below raises.
	m_spVideo = nullptr;
	// A read that fails while the decoder finishes its work is recorded; the video
	// closes anyway, so a refresh never stops at a damaged file.
	try
	{
		spVideo->SetSoundOnOff(false);
		spVideo->Service();
	}
	catch (CCException& _Ex)
	{
		CDiskUtil::AddCorrupt(_Ex);
	}
	spVideo->Close();
}

// Relies on Open leaving m_SavedFrame and the paused bit alone, so that what Close stored, or what
// Rewind or Pause set while closed, can be applied to the new handle.
void CTC_BinkTexture::ReopenAndRestore()
{
	OpenIfClosed();
	// Frames count from 1, so a saved 0 or a negative number goes to frame 1.
	m_spVideo->Goto(uint32(std::max<int32>(m_SavedFrame, 1)));
	m_spVideo->Pause((m_Flags & CTC_BINK_PAUSED) != 0);
	// Open clears this bit as well, but OpenIfClosed skips Open when a handle exists, and the seek
	// above needs it cleared in either case.
	m_Flags &= ~CTC_BINK_DECODED;
}

// Pushes the record's volume to the player. With own volume 0.5 and sound volume 1.0, the 2-D
// factor gives 16383 and the 3-D factor 9800. Volume 0 ends at the lower limit of 33, not at
// silence.
void CTC_BinkTexture::UpdateVolume()
{
	if (!IsOpen())
		return;
	// The 3-D factor stands when there are no system services to ask.
	fp32 Factor = BINK_VOLUME_3D;
	if (ISystemServices* pSys = MSystem_GetServices())
	{
		CRegistry* pEnv = pSys->GetEnvironment();
		const int Use3D = pEnv ? pEnv->GetValuei("Snd_Use3D", 0, false) : 0;
		Factor = Use3D ? BINK_VOLUME_3D : BINK_VOLUME_2D;
	}
	m_spVideo->SetVolume(0, std::max<int32>(BINK_VOLUME_MIN, int32(m_Volume * m_SoundVolume * Factor)));
}

// ---------------------------------------------------------------------------------
// CTextureContainer_Video_Bink
// ---------------------------------------------------------------------------------
CTextureContainer_Video_Bink::CTextureContainer_Video_Bink()
{
}

// Works in two passes, handles first and texture IDs second. Exceptions are caught per video,
// because one leaving a destructor would end the program and because the remaining videos still
// need their turn.
CTextureContainer_Video_Bink::~CTextureContainer_Video_Bink()
{
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		try
		{
			m_lspTextures[i]->Close();
		}
		catch (CCException&)
		{
		}
	}
	// Without a texture context there is nowhere to give IDs back to.
	if (!m_spTC)
		return;
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		const int ID = m_lspTextures[i]->m_TextureID;
		if (!ID)
			continue;
		// Zeroed before the call, so the record holds no ID even when FreeID raises.
		m_lspTextures[i]->m_TextureID = 0;
		try
		{
			m_spTC->FreeID(ID);
		}
		catch (CCException&)
		{
		}
	}
}

int32 CTextureContainer_Video_Bink::GetRefreshCounter()
{
	return g_VideoRefreshCounter;
}

// Texture() calls this before it indexes the list, so the methods that go through Texture() raise
// this error for a bad ID.
void CTextureContainer_Video_Bink::ValidateLocalID(int _iLocal)
{
	if (_iLocal < 0 || _iLocal >= m_lspTextures.Len())
		ThrowError("ValidateLocalID", CStr("Invalid local ID %d", _iLocal).Str());
}

// The texture context and the class number must be set before this call. CreateFromDirectory
// passes null to get the refresh without adding a video.
void CTextureContainer_Video_Bink::Create(void* _pParams)
{
	m_spTC->EnableTextureClassRefresh(m_iTextureClass);
	if (_pParams)
		AddVideo(CStr(static_cast<const char*>(_pParams)));
}

// Compares stamps with the counter before counting. With one container, a video built while the
// counter is 5 is kept by the refresh that reads 5, which then counts to 6; if it is not built
// again, the next refresh finds 6 - 5 = 1 and closes it.
void CTextureContainer_Video_Bink::OnRefresh()
{
	MRTC_ProfileScope Scope("CTextureContainer_Video_Bink::OnRefresh", BINK_GROUP);
	const int32 Counter = g_VideoRefreshCounter;
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		CTC_BinkTexture* pTexture = m_lspTextures[i];
		if (!pTexture->IsOpen())
			continue;
		if (Counter - pTexture->m_LastUsed > 0)
			CloseVideo(i);
		// Applies to a video closed just above too, since its next build is what reopens it.
		MakeDirty(pTexture);
	}
	g_VideoRefreshCounter++;
}

int CTextureContainer_Video_Bink::GetNumLocal()
{
	return m_lspTextures.Len();
}

CStr CTextureContainer_Video_Bink::GetName(int _iLocal)
{
	return Texture(_iLocal)->m_Name;
}

int CTextureContainer_Video_Bink::GetLocal(const char*)
{
	MRTC_AssertReport("Obsolete");
	return -1;
}

int CTextureContainer_Video_Bink::GetTextureID(int _iLocal)
{
	return Texture(_iLocal)->m_TextureID;
}

int CTextureContainer_Video_Bink::GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps)
{
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	// Width 1 is the value before the first open. Afterwards the size stays in the record, so a
	// closed video is described without opening it again. A failed open raises from here, unlike
	// in BuildInto.
	if (pTexture->m_TextureWidth < 2)
		pTexture->Open();
	if (_pDesc)
		_pDesc->CreateVirtual(pTexture->m_TextureWidth, pTexture->m_TextureHeight, IMAGE_FORMAT_RGBA32,
			IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	_nMipmaps = 1;
	return 0;
}

void CTextureContainer_Video_Bink::GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties)
{
	// The properties are the same for every video, so the ID is only checked for range.
	ValidateLocalID(_iLocal);
	_Properties = CTC_TextureProperties();
	_Properties.m_Flags = CTC_VIDEO_PROPERTYFLAGS;
}

// Runs in three steps: reopen if needed, decode if a frame is due, then lock the target and copy.
// A fault in any of them jumps to the catch, which records it, and the lock is given back after
// that.
void CTextureContainer_Video_Bink::BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertFlags, int)
{
	MRTC_ProfileScope Scope("CTextureContainer_Video_Bink::BuildInto", BINK_GROUP);
	// Outside the try block, so an invalid ID reaches the caller instead of being recorded as
	// damage.
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	CImage* pTarget = (_ppImages && _nImages > 0) ? _ppImages[0] : nullptr;
	bool bLocked = false;
	try
	{
		if (_nImages != 1)
			ThrowError("BuildInto", "nMipmaps != 1");
		if (!pTexture->IsOpen())
			pTexture->ReopenAndRestore();
		if (!pTexture->IsOpen())
			return;
		IVideoDecoder* pVideo = pTexture->m_spVideo;

		// The next due frame (the first one after an open or seek at once).
		const bool bFirst = !(pTexture->m_Flags & CTC_BINK_DECODED);
		// Kept apart from bFirst because the copy step must know whether this build produced a new
		// picture.
		bool bDecoded = false;
		if (bFirst || pVideo->Wait() == 0)
		{
			pVideo->DoFrame();
			pTexture->m_Flags |= CTC_BINK_DECODED;
			// Compared before NextFrame below, which moves the player on from the frame just
			// decoded.
			if (pVideo->GetCurrentFrame() == pVideo->GetFrameCount())
				pTexture->m_Flags |= CTC_BINK_ONLASTFRAME;
			else
				pTexture->m_Flags &= ~CTC_BINK_ONLASTFRAME;
			// Pausing here makes the test below skip NextFrame, so the video rests on its last
			// frame.
			if ((pTexture->m_Flags & CTC_BINK_ONLASTFRAME) && !(pTexture->m_Flags & CTC_BINK_AUTORESTART))
				pVideo->Pause(true);
			if (!pVideo->IsPaused())
				pVideo->NextFrame();
			bDecoded = true;
		}
		// Stamped even when no frame was due, so a video that is still being built stays open
		// between its frames.
		pTexture->m_LastUsed = g_VideoRefreshCounter;

		if (!pTarget)
			ThrowError("BuildInto", "No target image.");
		// Only the video's own area is locked; the power-of-two texture is usually larger, such as
		// 1024 x 512 for a 640 x 480 video.
		const CRct Rect(0, 0, std::max<int>(pTexture->m_VideoWidth, 0), std::max<int>(pTexture->m_VideoHeight, 0));
		void* pMem = pTarget->__Lock(2, &Rect);
		bLocked = true;
		uint32 Format = 0;
		// The pixel size picks the copy format, and for 3 and 4 bytes the image format settles the
		// channel order. Other sizes raise.
		switch (pTarget->GetPixelSize())
		{
		case 2: Format = VIDEOCOPY_RGB565; break;
		case 3: Format = pTarget->GetFormat() == IMAGE_FORMAT_BGR24 ? VIDEOCOPY_BGR24 : VIDEOCOPY_RGB24; break;
		case 4: Format = pTarget->GetFormat() == IMAGE_FORMAT_ABGR32 ? VIDEOCOPY_ABGR32 : VIDEOCOPY_RGBA32; break;
		default: ThrowError("BuildInto", (CStr("Unsupported format: ") + pTarget->IDString()).Str());
		}
		if (!pMem)
			ThrowError("BuildInto", (CStr("Target image could not be locked: ") + pTarget->IDString()).Str());
		// A new frame is copied, with VIDEOCOPY_ALL if it is the first or if convert flags are
		// given. Without a new frame, convert flags force a full copy of the current one;
		// otherwise the target is left as it is.
		bool bCopy = true;
		uint32 CopyAll = 0;
		if (bDecoded)
			CopyAll = (_ConvertFlags || bFirst) ? uint32(VIDEOCOPY_ALL) : 0u;
		else if (_ConvertFlags)
			CopyAll = VIDEOCOPY_ALL;
		else
			bCopy = false;
		if (bCopy)
			pVideo->CopyToBuffer(pMem, uint32(pTarget->GetModulo()), uint32(pTarget->GetHeight()), 0, 0, Format | CopyAll);
		// Cleared before the call, so an Unlock that raises is not followed by a second one below.
		bLocked = false;
		pTarget->Unlock();
	}
	catch (CCException& _Ex)
	{
		CDiskUtil::AddCorrupt(_Ex);
	}
	if (bLocked)
		pTarget->Unlock();
}

// ---------------------------------------------------------------------------------
// Video operations
// ---------------------------------------------------------------------------------
void CTextureContainer_Video_Bink::AddFromDirectory(const CStr& _Folder)
{
	CDirectoryNode Dir;
	Dir.ReadDirectory(_Folder + "*.*");
	for (int i = 0; i < Dir.GetFileCount(); i++)
	{
		const CStr Name = Dir.GetFileName(i);
		if (Dir.IsDirectory(i))
		{
			// Leaves out "." and "..", which would make the recursion run in circles.
			if (Name.Len() && Name.Str()[0] != '.')
				AddFromDirectory(_Folder + Name + "\\");
			continue;
		}
		if (Name.GetFilenameExtension().UpperCase() != "BIK")
			continue;
		const CStr Path = _Folder + Name;
		try
		{
			// Caught per file, so one video that cannot be added does not end the scan.
			AddVideo(Path);
		}
		catch (CCException&)
		{
			LogToSystemLog(CStr("\xA7" "cf80WARNING: (CTextureContainer_Video_Bink::CreateFromDirectory) Failure adding video ") + Path);
		}
	}
}

void CTextureContainer_Video_Bink::CreateFromDirectory(CStr _Folder)
{
	MRTC_ProfileScope Scope("CTextureContainer_Video_Bink::CreateFromDirectory", BINK_GROUP);
	// Called once here and not in the recursive part, which only adds files.
	Create(nullptr);
	AddFromDirectory(_Folder);
}

// The file check and the name come before AllocID, so a missing file leaves no ID behind. The
// local ID is the list length before the add, which is the index the record then gets.
int CTextureContainer_Video_Bink::AddVideo(CStr _FileName)
{
	MRTC_ProfileScope Scope("CTextureContainer_Video_Bink::AddVideo", BINK_GROUP);
	spCTC_BinkTexture spTexture = new CTC_BinkTexture;
	if (!spTexture)
		ThrowMemError("AddVideo");
	spTexture->m_FileName = _FileName;
	if (!CDiskUtil::FileExists(_FileName))
		ThrowError("Create", (CStr("Not a valid file: ") + _FileName).Str());
	spTexture->m_Name = CStr("*VIDEO_%s", _FileName.GetFilenameNoExt().Str());
	const int iLocal = m_lspTextures.Len();
	// The context keeps the name pointer: the texture's name stays unchanged while the
	// ID lives.
	spTexture->m_TextureID = m_spTC->AllocID(m_iTextureClass, iLocal, spTexture->m_Name.Str());
	m_lspTextures.Add(spTexture);
	return iLocal;
}

void CTextureContainer_Video_Bink::CloseVideo(int _iLocal)
{
	Texture(_iLocal)->Close();
}

void CTextureContainer_Video_Bink::SetVolume(int _iLocal, fp32 _Volume)
{
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	// Clamps without branches: 1.5 gives (1.5 - 0.5 + 1) / 2 = 1, -0.5 gives (0.5 - 1.5 + 1) / 2 =
	// 0, and 0.3 stays 0.3.
	pTexture->m_Volume = (std::fabs(_Volume) - std::fabs(_Volume - 1.0f) + 1.0f) * 0.5f;
	// Does nothing while closed; the stored volume is then used by the next Open.
	pTexture->UpdateVolume();
}

// While open, the player holds the pause state and Close copies it into the flag. While closed,
// the flag itself is changed and applied on reopening.
void CTextureContainer_Video_Bink::Pause(int _iLocal, bool _bPaused)
{
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	if (pTexture->IsOpen())
		pTexture->m_spVideo->Pause(_bPaused);
	else if (_bPaused)
		pTexture->m_Flags |= CTC_BINK_PAUSED;
	else
		pTexture->m_Flags &= ~CTC_BINK_PAUSED;
	if (!_bPaused)
		MakeDirty(pTexture);
}

// Changes only the flag, which BuildInto reads when it decodes the last frame. A video already
// paused there stays paused until Pause(false).
void CTextureContainer_Video_Bink::AutoRestart(int _iLocal, bool _bOn)
{
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	if (_bOn)
		pTexture->m_Flags |= CTC_BINK_AUTORESTART;
	else
		pTexture->m_Flags &= ~CTC_BINK_AUTORESTART;
}

// Leaves the pause state alone. A closed video stays closed and only its saved frame changes.
void CTextureContainer_Video_Bink::Rewind(int _iLocal)
{
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	pTexture->m_Flags &= ~(CTC_BINK_DECODED | CTC_BINK_ONLASTFRAME);
	if (pTexture->IsOpen())
	{
		pTexture->m_spVideo->Goto(1);
		MakeDirty(pTexture);
		pTexture->UpdateVolume();
	}
	else
	{
		pTexture->m_SavedFrame = 1;
		MakeDirty(pTexture);
	}
}

// Reads the flag, not the player, so it also answers for a closed video.
bool CTextureContainer_Video_Bink::IsOnLastFrame(int _iLocal)
{
	return (Texture(_iLocal)->m_Flags & CTC_BINK_ONLASTFRAME) != 0;
}

bool CTextureContainer_Video_Bink::MoveToLastFrame(int _iLocal)
{
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	if (pTexture->IsOpen())
	{
		pTexture->m_spVideo->Goto(uint32(std::max<int32>(pTexture->m_nFrames, 1)));
		pTexture->m_Flags &= ~CTC_BINK_DECODED;
		pTexture->m_Flags |= CTC_BINK_ONLASTFRAME;
	}
	else
	{
		pTexture->m_SavedFrame = pTexture->m_nFrames;
		// The last-frame bit is left for BuildInto to set once that frame has been decoded.
		pTexture->m_Flags &= ~(CTC_BINK_DECODED | CTC_BINK_ONLASTFRAME);
	}
	MakeDirty(pTexture);
	return false;
}

// A closed video answers with the frame it will go back to.
int CTextureContainer_Video_Bink::GetFrame(int _iLocal)
{
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	return pTexture->IsOpen() ? int(pTexture->m_spVideo->GetCurrentFrame()) : pTexture->m_SavedFrame;
}

int CTextureContainer_Video_Bink::GetNumFrames(int _iLocal)
{
	return Texture(_iLocal)->m_nFrames;
}

int CTextureContainer_Video_Bink::GetWidth(int _iLocal)
{
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	if (pTexture->m_TextureWidth < 2)
		pTexture->Open();
	return pTexture->m_VideoWidth;
}

int CTextureContainer_Video_Bink::GetHeight(int _iLocal)
{
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	if (pTexture->m_TextureHeight < 2)
		pTexture->Open();
	return pTexture->m_VideoHeight;
}

// Opens a closed video at once, unlike Rewind and MoveToLastFrame. The frame can be stored first
// because Open does not touch m_SavedFrame.
void CTextureContainer_Video_Bink::SetFrame(int _iLocal, int _Frame)
{
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	pTexture->m_SavedFrame = _Frame;
	pTexture->OpenIfClosed();
	if (pTexture->IsOpen())
	{
		pTexture->m_spVideo->Goto(uint32(std::max(pTexture->m_SavedFrame, 1)));
		pTexture->m_spVideo->Pause((pTexture->m_Flags & CTC_BINK_PAUSED) != 0);
		pTexture->m_Flags &= ~CTC_BINK_DECODED;
	}
}

fp32 CTextureContainer_Video_Bink::GetTime(int _iLocal)
{
	CTC_BinkTexture* pTexture = Texture(_iLocal);
	if (!pTexture->IsOpen())
		return 0.0f;
	const uint32 Rate = pTexture->m_spVideo->GetFrameRate();
	// Divided as floating point to keep fractions: frame 45 at rate 30 gives 1.5. A rate of 0
	// gives 0 instead of a division by zero.
	return Rate ? fp32(fp64(pTexture->m_spVideo->GetCurrentFrame()) / fp64(Rate)) : 0.0f;
}

void CTextureContainer_Video_Bink::GlobalPause()
{
	if (!SoundContextExists())
		return;
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		CTC_BinkTexture* pTexture = m_lspTextures[i];
		// A video that is already paused is skipped and gets no mark, so GlobalResume will not
		// start one that was paused on its own.
		if (!pTexture->IsOpen() || (pTexture->m_Flags & CTC_BINK_GLOBALPAUSED) || pTexture->m_spVideo->IsPaused())
			continue;
		pTexture->m_spVideo->SetVolume(0, 0);
		pTexture->m_spVideo->Pause(true);
		pTexture->m_Flags |= CTC_BINK_GLOBALPAUSED;
	}
}

void CTextureContainer_Video_Bink::GlobalResume()
{
	if (!SoundContextExists())
		return;
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		CTC_BinkTexture* pTexture = m_lspTextures[i];
		if (!pTexture->IsOpen() || !(pTexture->m_Flags & CTC_BINK_GLOBALPAUSED))
			continue;
		// GlobalPause set the volume to 0, so it is worked out anew with the factor Open uses.
		pTexture->m_spVideo->SetVolume(0, int32(pTexture->m_Volume * pTexture->m_SoundVolume * BINK_VOLUME_OPEN));
		pTexture->m_spVideo->Pause(false);
		pTexture->m_Flags &= ~CTC_BINK_GLOBALPAUSED;
	}
}
