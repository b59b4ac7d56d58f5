// CVideoTextureControl: every operation looks its video up by texture name.
#include "MVideoTextureControl.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MTextureContainer_Video.h"
#include "Raster/MTextureContext.h"

// Each public operation resolves a texture name to a video container and a local index through one
// shared helper, uses the pair at once and keeps neither. The helper tells a missing texture
// context apart from a name without a video, and clears m_State in the first case. Closing a video
// clears m_State as well, and nothing here sets it to another value: that is left to the owner.
CVideoTextureControl::ELookup CVideoTextureControl::Lookup(const char* _pName, CTextureContainer_Video*& _pVideo,
	int& _iLocal, bool _bContextOnly)
{
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (!spTC)
	{
		m_State = 0;
		return LOOKUP_NOCONTEXT;
	}
	if (_bContextOnly)
		return LOOKUP_FOUND;
	// A null name is given ID 0, so it leaves through the same test as a name without a positive
	// ID.
	const int ID = _pName ? spTC->GetTextureID(_pName) : 0;
	if (ID <= 0)
		return LOOKUP_NOVIDEO;
	_pVideo = dynamic_cast<CTextureContainer_Video*>(spTC->GetTextureContainer(ID));
	if (!_pVideo)
		return LOOKUP_NOVIDEO;
	_iLocal = spTC->GetLocal(ID);
	return LOOKUP_FOUND;
}

bool CVideoTextureControl::IsVideoFinished(const char* _pName, int& _Frame, int& _nFrames)
{
	CTextureContainer_Video* pVideo = nullptr;
	int iLocal = 0;
	switch (Lookup(_pName, pVideo, iLocal))
	{
	case LOOKUP_NOCONTEXT: return false;
	case LOOKUP_NOVIDEO: return true;
	default: break;
	}
	_Frame = pVideo->GetFrame(iLocal);
	_nFrames = pVideo->GetNumFrames(iLocal);
	return pVideo->IsOnLastFrame(iLocal);
}

void CVideoTextureControl::CloseVideo(const char* _pName)
{
	CTextureContainer_Video* pVideo = nullptr;
	int iLocal = 0;
	if (Lookup(_pName, pVideo, iLocal) != LOOKUP_FOUND)
		return;
	pVideo->CloseVideo(iLocal);
	m_State = 0;
}

void CVideoTextureControl::SetVolume(const char* _pName, fp32 _Volume)
{
	CTextureContainer_Video* pVideo = nullptr;
	int iLocal = 0;
	if (Lookup(_pName, pVideo, iLocal) == LOOKUP_FOUND)
		pVideo->SetVolume(iLocal, _Volume);
}

void CVideoTextureControl::GetVideoSize(const char* _pName, int& _Width, int& _Height)
{
	CTextureContainer_Video* pVideo = nullptr;
	int iLocal = 0;
	if (Lookup(_pName, pVideo, iLocal) != LOOKUP_FOUND)
		return;
	_Width = pVideo->GetWidth(iLocal);
	_Height = pVideo->GetHeight(iLocal);
}

void CVideoTextureControl::PlayVideo(const char* _pName, int _bAutoRestart, bool _bFromEnd, int _bPaused)
{
	CTextureContainer_Video* pVideo = nullptr;
	int iLocal = 0;
	// Checks the context alone; pVideo stays null until the full lookup below, which has to come
	// after the close so that the container and index are fetched fresh.
	if (Lookup(_pName, pVideo, iLocal, true) != LOOKUP_FOUND)
		return;
	if (_bFromEnd)
		CloseVideo(_pName);
	if (Lookup(_pName, pVideo, iLocal) != LOOKUP_FOUND)
		return;
	pVideo->Pause(iLocal, _bPaused != 0);
	if (_bFromEnd)
		pVideo->MoveToLastFrame(iLocal);
	else
		pVideo->Rewind(iLocal);
	pVideo->AutoRestart(iLocal, _bAutoRestart != 0);
	SetVolume(_pName, 1.0f);
}
