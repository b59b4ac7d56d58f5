// Video textures. CTextureContainer_Video is the abstract texture class of playable
// videos; CTextureContainer_Video_Bink plays video files through the current video
// player (MVideoDecoder.h) into texture images. Each video is a CTC_BinkTexture with a
// texture ID named "*VIDEO_" + the file's base name. A video is opened when its size
// or pixels are first needed, decoded one due frame per build, closed when it has not
// been built since the previous texture refresh, and reopened at the frame where it
// stopped. Its sound plays through the player at a volume made of its own volume and
// the "SOUNDVOLUME" option; all videos pause and resume together with GlobalPause and
// GlobalResume. Files are read through CCFile by CVideoFileIO_CCFile (MVideoFileIO.h).
#ifndef MTEXTURECONTAINER_VIDEO_H
#define MTEXTURECONTAINER_VIDEO_H

#include "Raster/MTexture.h"
#include "Raster/MVideoDecoder.h"

// Texture properties of every video texture: "nomipmap", "nopicmip", "clampu",
// "clampv", "hq", "nocompress" and the normal-map bit (0x23F).
constexpr uint32 CTC_VIDEO_PROPERTYFLAGS = 0x23F;

// Open flags of a video: the first try, and the second when the first try's handle
// lacks what the player needs.
constexpr uint32 CTC_VIDEO_OPENFLAGS = 0x104000;
constexpr uint32 CTC_VIDEO_OPENFLAGS_RETRY = 0x100000;

class CTextureContainer_Video : public CTextureContainer
{
public:
	// Adds every video file (extension "BIK", any case) of _Folder (ending in a
	// separator) and of its sub-folders whose names do not begin with ".".
	virtual void CreateFromDirectory(CStr _Folder) = 0;
	// Adds a video (the file is not opened); its local ID.
	virtual int AddVideo(CStr _FileName) = 0;
	virtual void CloseVideo(int _iLocal) = 0;
	// Own volume, clamped to 0 .. 1.
	virtual void SetVolume(int _iLocal, fp32 _Volume) = 0;
	virtual void Pause(int _iLocal, bool _bPaused = true) = 0;
	// Playing on from frame 1 after the last frame.
	virtual void AutoRestart(int _iLocal, bool _bOn = true) = 0;
	virtual void Rewind(int _iLocal) = 0;
	virtual bool IsOnLastFrame(int _iLocal) = 0;
	// Always false.
	virtual bool MoveToLastFrame(int _iLocal) = 0;
	// Frames count from 1.
	virtual int GetFrame(int _iLocal) = 0;
	// 0 before the video was first opened.
	virtual int GetNumFrames(int _iLocal) = 0;
	// The video's size (the texture's is the next powers of two).
	virtual int GetWidth(int _iLocal) = 0;
	virtual int GetHeight(int _iLocal) = 0;
	// Base: nothing.
	virtual void SetFrame(int _iLocal, int _Frame);
	// Seconds played: the current frame over the frame rate; 0 while closed.
	virtual fp32 GetTime(int _iLocal) = 0;
	// Base: nothing.
	virtual void GlobalPause();
	virtual void GlobalResume();
};

// Flag bits of a video texture.
enum : uint8
{
	CTC_BINK_AUTORESTART = 0x02,
	CTC_BINK_PAUSED = 0x04,       // kept while closed, given back on reopen
	CTC_BINK_DECODED = 0x08,      // a frame was decoded since the last open or seek
	CTC_BINK_ONLASTFRAME = 0x10,
	CTC_BINK_GLOBALPAUSED = 0x20, // paused by GlobalPause
};

// One video.
class CTC_BinkTexture : public CReferenceCount
{
public:
	CStr m_FileName;
	CStr m_Name;               // "*VIDEO_" + base name
	spIVideoDecoder m_spVideo; // null while closed
	int16 m_TextureWidth = 1, m_TextureHeight = 1; // powers of two; 1 until first opened
	int16 m_VideoWidth = 1, m_VideoHeight = 1;     // 1 until first opened
	int32 m_TextureID = 0;
	fp32 m_Volume = 1.0f;      // own volume 0 .. 1
	fp32 m_SoundVolume = 1.0f; // "SOUNDVOLUME" at the last open
	int32 m_LastUsed = 0;      // refresh counter when last opened or built
	int32 m_SavedFrame = 1;    // frame to go back to when reopened
	int32 m_nFrames = 0;
	uint8 m_Flags = CTC_BINK_AUTORESTART | CTC_BINK_DECODED;

	bool IsOpen() const { return m_spVideo != nullptr; }
	// Opens (closing first when open); raises CCException from "Create" when the
	// player cannot open the file.
	void Open();
	// Keeps the paused flag, the frame and the last-frame flag, then closes.
	void Close();
	// Paused flag, saved frame and last-frame flag from the open video.
	void UpdateState();
	void OpenIfClosed()
	{
		if (!IsOpen())
			Open();
	}
	// Opens when closed, then goes back to the saved frame and pause state.
	void ReopenAndRestore();
	// Own volume x sound volume x the 3-D factor, at least 33, on track 0.
	void UpdateVolume();
};

typedef TPtr<CTC_BinkTexture> spCTC_BinkTexture;

class CTextureContainer_Video_Bink : public CTextureContainer_Video
{
	MRTC_DECLARE;

protected:
	TList_Vector<spCTC_BinkTexture> m_lspTextures; // index = local ID

	// "Invalid local ID %d" (function "ValidateLocalID") outside 0 .. GetNumLocal() - 1.
	void ValidateLocalID(int _iLocal);
	CTC_BinkTexture* Texture(int _iLocal)
	{
		ValidateLocalID(_iLocal);
		return m_lspTextures[_iLocal];
	}
	void MakeDirty(CTC_BinkTexture* _pTexture) { m_spTC->MakeDirty(_pTexture->m_TextureID); }
	void AddFromDirectory(const CStr& _Folder);

public:
	CTextureContainer_Video_Bink();
	// Closes every video and frees every texture ID.
	~CTextureContainer_Video_Bink();

	// The process-wide refresh counter of every video container; a video not built
	// since the previous refresh is closed.
	static int32 GetRefreshCounter();

	// Enables this class's refresh; a non-null argument is a file name (C string)
	// given to AddVideo.
	void Create(void* _pParams) override;
	// Closes the videos not built since the previous refresh, makes every video that
	// was open dirty, and counts the refresh.
	void OnRefresh() override;
	int GetNumLocal() override;
	CStr GetName(int _iLocal) override;
	// Obsolete: reported through the assertion report; -1.
	int GetLocal(const char* _pName) override;
	int GetTextureID(int _iLocal) override;
	// Opens the video when its size is not known; a virtual RGBA-32 image (memory
	// model 0x11, no palette) of the texture's size, one level. Returns 0.
	int GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps) override;
	void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties) override;
	// Shows the next due frame in _ppImages[0]. _ConvertFlags non-zero copies the whole
	// frame (also when none was due). Faults (a failed open, "nMipmaps != 1", a target
	// of unsupported pixel size, damaged video data) are recorded with
	// CDiskUtil::AddCorrupt and not passed on; only an invalid local ID is.
	void BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertFlags, int _iFirstLevel) override;
	using CTextureContainer::BuildInto;

	void CreateFromDirectory(CStr _Folder) override;
	// Raises "Not a valid file: " + name (function "Create") when the file is missing.
	int AddVideo(CStr _FileName) override;
	void CloseVideo(int _iLocal) override;
	void SetVolume(int _iLocal, fp32 _Volume) override;
	void Pause(int _iLocal, bool _bPaused = true) override;
	void AutoRestart(int _iLocal, bool _bOn = true) override;
	void Rewind(int _iLocal) override;
	bool IsOnLastFrame(int _iLocal) override;
	bool MoveToLastFrame(int _iLocal) override;
	int GetFrame(int _iLocal) override;
	int GetNumFrames(int _iLocal) override;
	int GetWidth(int _iLocal) override;
	int GetHeight(int _iLocal) override;
	void SetFrame(int _iLocal, int _Frame) override;
	fp32 GetTime(int _iLocal) override;
	// With "SYSTEM.SOUND" present: silences and pauses every open video that is not
	// paused already, and resumes exactly those.
	void GlobalPause() override;
	void GlobalResume() override;

	// For tests and tools: the record of a video (the list's range error outside it).
	CTC_BinkTexture* GetVideo(int _iLocal) { return m_lspTextures[_iLocal]; }
};

typedef TPtr<CTextureContainer_Video_Bink> spCTextureContainer_Video_Bink;

#endif
