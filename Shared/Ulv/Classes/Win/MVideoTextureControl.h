// CVideoTextureControl: starts, queries, stops and sets the volume of a video texture
// by its texture name, for the movie windows that embed it. It owns no video: every
// operation looks the video up again through "SYSTEM.TEXTURECONTEXT", and a missing
// context, an unknown name or a texture that is not a video ends it quietly.
#ifndef MVIDEOTEXTURECONTROL_H
#define MVIDEOTEXTURECONTROL_H

#include "Mrtc.h"

class CTextureContainer_Video;

class CVideoTextureControl
{
public:
	int32 m_State; // the owner's playback state; 0 = no video

	CVideoTextureControl() : m_State(0) {}

	// True on the last frame, and for an unknown name or a texture that is not a video;
	// false without a texture context. The out values are left alone unless the video
	// is found.
	bool IsVideoFinished(const char* _pName, int& _Frame, int& _nFrames);
	void CloseVideo(const char* _pName);
	void SetVolume(const char* _pName, fp32 _Volume);
	void GetVideoSize(const char* _pName, int& _Width, int& _Height);
	// Starts the video from its start (or its last frame), then sets its volume to 1.0.
	void PlayVideo(const char* _pName, int _bAutoRestart, bool _bFromEnd, int _bPaused);

private:
	enum ELookup
	{
		LOOKUP_NOCONTEXT,
		LOOKUP_NOVIDEO,
		LOOKUP_FOUND,
	};
	ELookup Lookup(const char* _pName, CTextureContainer_Video*& _pVideo, int& _iLocal, bool _bContextOnly = false);
};

#endif
