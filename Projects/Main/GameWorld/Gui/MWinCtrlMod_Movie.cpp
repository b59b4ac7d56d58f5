// The movie window: clip list, playback states, the skip key, the fade-out, the frame
// and its subtitles.
#include "MWinCtrlMod.h"
#include "WFrontEndMod.h"

#include "MDisplayContextGL.h"
#include "MMisc.h"
#include "MRC_Util2D.h"
#include "MRTC_System.h"
#include "MSystem.h"
#include "Misc/MLocalizer.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"

#include <algorithm>

// Plays a list of clips inside a window, with painting as the driver: OnPaint opens the current
// clip, draws its frame and subtitle, and moves the state from start through playing or ending to
// done. Keys or a command text fill the list beforehand. A skip key only marks the clip as ending,
// and the next paint turns that into the next clip or a fade. Subtitles come from one table shared
// by the movie windows and are looked up by clip name and time since the clip was opened.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Movie, CMWnd);

namespace
{
enum
{
	SCAN_RETURN = 28,
	SCAN_GUI_OK = 228,
	SCAN_GUI_BUTTON3 = 231,
	SCAN_GUI_START = 232,
};

// The coordinate scale of a 2D utility, given back when the scope ends.
class CCoordScaleScope
{
	CRC_Util2D* m_pUtil;
	CVec2Dfp32 m_Old;

public:
	// The old scale is read here, so the scope must be made before the first SetCoordinateScale
	// call. The utility must outlive it.
	explicit CCoordScaleScope(CRC_Util2D* _pUtil) : m_pUtil(_pUtil), m_Old(_pUtil->GetCoordinateScale()) {}
	~CCoordScaleScope() { m_pUtil->SetCoordinateScale(m_Old); }
};

// Scales all four bytes of the colour, alpha included. Half fade gives a = 127, so 0xFF7F7F7F
// becomes 0x7F3F3F3F. The negated test lets a NaN as well as a negative factor return the colour
// unchanged.
CPixel32 Faded(uint32 _Color, fp32 _Alpha)
{
	if (!(_Alpha >= 0.0f))
		return CPixel32(_Color);
	const uint32 a = uint32(std::clamp(MWnd_TruncSat(fp64(_Alpha) * 255.0), 0, 255));
	uint32 Out = 0;
	for (int Shift = 0; Shift < 32; Shift += 8)
		Out |= ((((_Color >> Shift) & 0xFF) * a / 255) & 0xFF) << Shift;
	return CPixel32(Out);
}
} // namespace

// -------------------------------------------------------------------------------------
// Subtitles
// -------------------------------------------------------------------------------------
TList_Vector<CMWnd_K7Movie::CSubtitles>& CMWnd_K7Movie::Subtitles()
{
	// Built on the first call and kept until the program ends, so lines outlive the window whose
	// keys added them.
	static TList_Vector<CSubtitles> s_lSubtitles;
	return s_lSubtitles;
}

const CMWnd_K7Movie::CSubtitle* CMWnd_K7Movie::FindSubtitle(const CStr& _Video, fp64 _t)
{
	const CStr Name = _Video.UpperCase();
	TList_Vector<CSubtitles>& lAll = Subtitles();
	for (int i = 0; i < lAll.Len(); i++)
	{
		if (lAll[i].m_VideoName != Name)
			continue;
		const TList_Vector<CSubtitle>& lLines = lAll[i].m_lLines;
		for (int j = 0; j < lLines.Len(); j++)
			if (lLines[j].m_StartTime <= _t && _t <= lLines[j].m_EndTime)
				return &lLines[j];
		// AddSubtitle keeps one set for each name, so no later set can match.
		return nullptr;
	}
	return nullptr;
}

// The value reads "video,text,start,end,kind", and each GetStrSep takes the next field off the
// front, so the order of these calls is the format. A kind other than "scroll" or "type" gives a
// plain line.
void CMWnd_K7Movie::AddSubtitle(const CStr& _Value)
{
	CStr Rest = _Value;
	CSubtitle Line;
	const CStr Video = Rest.GetStrSep(",").UpperCase();
	Line.m_Text = Rest.GetStrSep(",");
	Line.m_StartTime = fp64(MWnd_KeyFloat(Rest.GetStrSep(",")));
	Line.m_EndTime = fp64(MWnd_KeyFloat(Rest.GetStrSep(",")));
	const CStr Kind = Rest.GetStrSep(",");
	Line.m_Kind = Kind == "scroll" ? SUBTITLE_SCROLL : Kind == "type" ? SUBTITLE_TYPE : SUBTITLE_PLAIN;

	TList_Vector<CSubtitles>& lAll = Subtitles();
	for (int i = 0; i < lAll.Len(); i++)
	{
		if (lAll[i].m_VideoName != Video)
			continue;
		// A screen opened again evaluates its keys again: a line already held is not
		// added a second time, so the list does not grow with every opening.
		TList_Vector<CSubtitle>& lLines = lAll[i].m_lLines;
		for (int j = 0; j < lLines.Len(); j++)
			if (lLines[j].m_Text == Line.m_Text && lLines[j].m_StartTime == Line.m_StartTime &&
				lLines[j].m_EndTime == Line.m_EndTime && lLines[j].m_Kind == Line.m_Kind)
				return;
		lLines.Add(Line);
		return;
	}
	// The first line for a clip opens its set. The name is stored in upper case because
	// FindSubtitle compares against an upper-case name.
	CSubtitles Set;
	Set.m_VideoName = Video;
	Set.m_lLines.Add(Line);
	lAll.Add(Set);
}

fp32 CMWnd_K7Movie::SubtitleY(int _Kind, fp64 _t)
{
	switch (_Kind)
	{
	// Starts at the bottom of the 480-unit screen and climbs 14 units a second: 340 after 10
	// seconds, and past the top after about 34.
	case SUBTITLE_SCROLL: return fp32(480.0 - 14.0 * _t);
	case SUBTITLE_TYPE: return 100.0f;
	default: return 320.0f;
	}
}

// -------------------------------------------------------------------------------------
// Keys and creation
// -------------------------------------------------------------------------------------
void CMWnd_K7Movie::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	// Keys that return early are kept from the base class, while ASPECTFIX, LINKBUTTON, LINK and
	// SUBTITLE also go on to it at the end. Several VIDEO keys build up the list in their order,
	// with each name stored as written.
	if (_Key == "VIDEO")
	{
		m_lVideos.Add(_Value);
		return;
	}
	if (_Key == "OFFSET" || _Key == "SCALE")
	{
		CStr Rest = _Value;
		// Each call takes one number off the front of Rest, so x must be read before y.
		const fp32 x = fp32(MWnd_NextKeyCoord(Rest));
		const fp32 y = fp32(MWnd_NextKeyCoord(Rest));
		if (_Key == "OFFSET")
		{
			m_OffsetX = x;
			m_OffsetY = y;
		}
		else
		{
			m_ScaleX = x;
			m_ScaleY = y;
		}
		return;
	}
	if (_Key == "MODE")
	{
		if (_Value == "RANDOM_SINGLE")
			m_bRandomSingle = 1;
		return;
	}
	if (_Key == "SOUND")
	{
		m_ExitSound = _Value;
		return;
	}
	if (_Key == "ONEXIT")
	{
		m_OnExit = _Value;
		return;
	}
	if (_Key == "ASPECTFIX")
	{
		// This shares its fields with SCALE, so whichever of the two keys is evaluated last
		// decides.
		m_ScaleX = -666.0f;
		m_ScaleY = -666.0f;
	}
	else if (_Key == "LINKBUTTON")
	{
		if (_Value.CompareNoCase("start") == 0)
			m_bSkipWithButton3 = false;
	}
	else if (_Key == "LINK")
		m_Link = _Value;
	else if (_Key == "SUBTITLE")
		AddSubtitle(_Value);
	CMWnd::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_K7Movie::OnCreate()
{
	K7Gui_Execute("stream_stop 1");
	CMWnd::OnCreate();
}

void CMWnd_K7Movie::OnCommand(CStr _Command) { SetText(_Command); }

void CMWnd_K7Movie::SetText(CStr _Text)
{
	// A new text replaces the list and rewinds everything: the next paint opens the first clip,
	// and a later ending can start its own fade. A plain name such as "intro" is stored as
	// "*video_intro". An empty text leaves an empty list, for which OnPaint does nothing.
	m_lVideos.Clear();
	CStr Rest = _Text;
	while (Rest.Len() > 0)
	{
		const CStr Name = Rest.GetStrSep(",");
		m_lVideos.Add(Name.CompareNoCase("*video_") == 0 ? Name : CStr("*video_") + Name);
	}
	m_iVideo = 0;
	m_Video.m_State = STATE_START;
	m_bFadeStarted = false;
}

mint CMWnd_K7Movie::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (_pMsg->m_Msg == WMSG_KEY && !(uint32(_pMsg->m_Param1) & SCANKEY_UP))
	{
		const int Code = int(uint32(_pMsg->m_Param1) & SCANKEY_CODEMASK);
		// Return and Start skip in either mode. Button 3 and OK exclude each other: LINKBUTTON
		// "start" swaps the first for the second.
		const bool bSkip = Code == SCAN_RETURN || Code == SCAN_GUI_START ||
			(Code == SCAN_GUI_BUTTON3 && m_bSkipWithButton3) || (Code == SCAN_GUI_OK && !m_bSkipWithButton3);
		// Only the state changes here; closing and fading wait for OnPaint. A finished movie is
		// left alone, since ending it again would run its commands a second time.
		if (bSkip && K7Gui_Query(this, GUIMSG_ISGAMEGUI) == 1 && m_Video.m_State != STATE_DONE)
			m_Video.m_State = STATE_ENDING;
	}
	return CMWnd::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// Playback
// -------------------------------------------------------------------------------------
void CMWnd_K7Movie::SetPlayingFlags(bool _bPlaying, bool _bCursorToo)
{
	// Without a system, or with a display that is not the GL one, this flag is simply skipped.
	if (CSystem* pSys = MSystem_GetSystem())
		if (CDisplayContextGL* pDC = dynamic_cast<CDisplayContextGL*>(pSys->m_spDisplay.Get()))
			pDC->m_bVideoPlaying = _bPlaying ? 1 : 0;
	if (_bCursorToo)
	{
		// The cursor flag is set on the top window, or on this one when it has no root.
		CMWnd* pRoot = GetRoot() ? GetRoot() : this;
		pRoot->m_bHideCursor = _bPlaying ? 1 : 0;
	}
}

void CMWnd_K7Movie::RunEndCommands(bool _bOnExit)
{
	// The commands may close this window's screen: the strings are copied first.
	const CStr OnExit = m_OnExit, Link = m_Link;
	if (_bOnExit && OnExit.Len() > 0)
		K7Gui_Execute(OnExit);
	if (Link.Len() > 0)
		K7Gui_Execute(Link);
}

// One paint is one step of playback. A clip in the start state is opened and drawn in the same
// call, while a change to the next clip takes effect in the following paint.
void CMWnd_K7Movie::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	if (m_iVideo < 0 || m_iVideo >= m_lVideos.Len() || m_Video.m_State == STATE_DONE)
		return;
	// Commands run below may release this window, so a reference is held until the paint returns.
	// An object without a reference count is left out, because dropping the only reference would
	// delete it.
	TPtr<CMWnd> spKeep;
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	const fp64 Now = MRTC_GetTime();
	SetPlayingFlags(true, false);

	if (m_Video.m_State == STATE_START)
	{
		// Any clip of the list may be drawn.
		if (m_bRandomSingle && m_lVideos.Len() > 1)
			m_iVideo = MRTC_Rand() % m_lVideos.Len();
		m_Video.PlayVideo(m_lVideos[m_iVideo].Str(), 0, false, 0);
		m_Video.m_State = STATE_PLAYING;
		// Subtitle times count from here, so they begin again with each clip.
		m_StartTime = Now;
		SetPlayingFlags(true, true);
	}
	// Read after the random pick, which can change the index, and copied so that a command which
	// replaces the list cannot pull the name away.
	const CStr Name = m_lVideos[m_iVideo];

	if (m_Video.m_State == STATE_ENDING)
	{
		// Skipping with clips left goes straight to the next one without a fade. Random mode plays
		// one clip, so its skip always fades.
		if (!m_bRandomSingle && m_iVideo + 1 < m_lVideos.Len())
		{
			m_Video.CloseVideo(Name.Str());
			m_iVideo++;
			m_Video.m_State = STATE_START;
			return;
		}
		// Runs on the first ending paint only. The on-exit command goes out as the fade begins,
		// whereas the link waits until it is over.
		if (!m_bFadeStarted)
		{
			m_bFadeStarted = true;
			m_FadeStart = Now;
			if (m_ExitSound.Len() > 0)
				K7Gui_IssueQuoted("cg_playsound ", {m_ExitSound});
			if (m_OnExit.Len() > 0)
				K7Gui_Execute(CStr(m_OnExit));
		}
		// Falls in a straight line from 1 to 0: with a fade time of 2 and 0.5 elapsed, f is 0.75.
		// The last step can land below 0, hence the limit on the volume.
		const fp32 f = fp32(1.0 - (Now - m_FadeStart) / fp64(m_FadeTime));
		m_FadeFactor = f;
		m_Video.SetVolume(Name.Str(), std::max(f, 0.0f));
		if (f <= 0.0f)
		{
			m_Video.CloseVideo(Name.Str());
			// The done state is set before the commands run, so a paint or key they cause cannot
			// end the movie twice.
			m_Video.m_State = STATE_DONE;
			SetPlayingFlags(false, true);
			RunEndCommands(false);
			return;
		}
	}

	DrawFrame(_pUtil, _Clip, Name, Now);

	int Frame = 0, nFrames = 0;
	// Also reached during a fade: a clip that runs out first ends the movie at once and cuts the
	// fade short.
	if (m_Video.IsVideoFinished(Name.Str(), Frame, nFrames))
	{
		m_Video.CloseVideo(Name.Str());
		// The cursor stays hidden between clips; it comes back only when the whole list is done.
		SetPlayingFlags(false, false);
		if (!m_bRandomSingle && m_iVideo + 1 < m_lVideos.Len())
		{
			m_iVideo++;
			m_Video.m_State = STATE_START;
		}
		else
		{
			m_Video.m_State = STATE_DONE;
			SetPlayingFlags(false, true);
			// A fade that already ran the on-exit command does not run it again.
			RunEndCommands(!m_bFadeStarted);
		}
	}
}

void CMWnd_K7Movie::DrawFrame(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CStr& _Name, fp64 _Now)
{
	CCoordScaleScope Scale(_pUtil);
	CRC_Viewport* pVP = _pUtil->GetRC() ? _pUtil->GetRC()->Viewport_Get() : nullptr;
	const CRct View = pVP ? pVP->GetViewRect() : CRct(0, 0, 640, 480);
	// The factors are 1/640 and 1/480, so the drawing below works in 640 by 480 units: a 1280 by
	// 960 view gets a scale of 2 both ways.
	_pUtil->SetCoordinateScale(CVec2Dfp32(fp32(View.GetWidth()) * 0.0015625f, fp32(View.GetHeight()) * 0.0020833334f));

	const int w = GetWidth(), h = GetHeight();
	const CRct Black(0, 0, w, h);
	if (!_pUtil->SetTexture(_Name.Str()))
	{
		_pUtil->SetTexture(0);
		_pUtil->Rect(_Clip, Black, CPixel32(0xFF000000u));
		return;
	}
	int FrameW = 0, FrameH = 0;
	m_Video.GetVideoSize(_Name.Str(), FrameW, FrameH);
	// A clip without a frame size has nothing to scale: black, and no subtitle.
	if (FrameW <= 0 || FrameH <= 0)
	{
		_pUtil->SetTexture(0);
		_pUtil->Rect(_Clip, Black, CPixel32(0xFF000000u));
		return;
	}
	const int cx = w / 2, cy = h / 2;
	fp64 SizeX = w, SizeY = h, sx = m_ScaleX, sy = m_ScaleY;
	// Fits the longer side of the frame to the window and derives the other: 1280 by 720 in a 640
	// by 480 window becomes 640 by 360, centred from y 60 to 420. The key's scale is then replaced
	// by 1.
	if (IsAspectFix())
	{
		if (FrameW > FrameH)
			SizeY = fp64(FrameH) / fp64(FrameW) * w;
		else
			SizeX = fp64(FrameW) / fp64(FrameH) * h;
		sx = sy = 1.0;
	}
	const int HalfX = MWnd_TruncSat(SizeX * sx * 0.5), HalfY = MWnd_TruncSat(SizeY * sy * 0.5);
	const int ox = MWnd_TruncSat(m_OffsetX), oy = MWnd_TruncSat(m_OffsetY);
	// Summed in 64 bits and then limited, so a huge offset or scale cannot overflow an int.
	const CRct Quad(MWnd_Sat(int64(cx) - HalfX + ox), MWnd_Sat(int64(cy) - HalfY + oy), MWnd_Sat(int64(cx) + HalfX + ox),
		MWnd_Sat(int64(cy) + HalfY + oy));
	_pUtil->SetTextureOrigin(_Clip, CPnt(Quad.x0, Quad.y0));
	// Stretches the texture to the quad: a 1280-wide frame on a 640-wide quad gets 0.5. The scale
	// is set back to 1 before the subtitle is drawn.
	_pUtil->SetTextureScale(fp32(Quad.GetWidth()) / fp32(FrameW), fp32(Quad.GetHeight()) / fp32(FrameH));
	_pUtil->Rect(_Clip, Quad, Faded(0xFF7F7F7Fu, m_FadeFactor));
	_pUtil->SetTexture(0);
	_pUtil->SetTextureScale(1.0f, 1.0f);
	DrawSubtitle(_pUtil, _Clip, _Name, _Now);
}

void CMWnd_K7Movie::DrawSubtitle(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CStr& _Name, fp64 _Now)
{
	CRegistry* pOptions = K7Gui_GetOptions();
	// Subtitles are on by default: only a stored 0 turns them off.
	if (pOptions && pOptions->GetValuei("SUBTITLES", 1) == 0)
		return;
	CRC_Font* pFont = GetFont("QUENDAL");
	if (!pFont)
		return;
	const fp64 t = _Now - m_StartTime;
	const CSubtitle* pLine = FindSubtitle(_Name, t);
	if (!pLine)
		return;
	int Height = 180, Size = 56;
	CStr Text = pLine->m_Text;
	if (pLine->m_Kind == SUBTITLE_SCROLL)
		Size = 40;
	else if (pLine->m_Kind == SUBTITLE_TYPE)
	{
		Height = 280;
		Size = 48;
		int Frame = 0, nFrames = 0;
		// Called for its two counters only; OnPaint acts on the finished result itself.
		m_Video.IsVideoFinished(_Name.Str(), Frame, nFrames);
		// Without a frame count the share of the text shown is unknown.
		if (nFrames <= 0)
			return;
		// Localized before the cut, because a shortened key could no longer be looked up.
		const CStr Localized = Localize_Str(Text);
		const int Len = Localized.Len();
		// The factor 1.05 completes the text at about 95 percent of the clip. At frame 50 of 100,
		// 20 characters give 10.5, so 10 are shown.
		const int n = std::clamp(MWnd_TruncSat(fp64(Frame) / fp64(nFrames) * 1.05 * Len), 0, Len);
		Text = Localized.Left(n);
	}
	const fp32 y = SubtitleY(pLine->m_Kind, t);
	// The size prefix is added after the cut, so typing never shortens the prefix itself.
	const CStr Line = CStr("\xA7Z%02d", Size) + Text;
	const CPixel32 Grey(0x60CCCCCCu);
	const struct
	{
		int dx, dy;
		// Drawn in this order: black in place, black one unit down and right as a shadow, then
		// white on top.
		uint32 Color;
	} lPasses[3] = {{0, 0, 0xFF000000u}, {1, 1, 0xFF000000u}, {0, 0, 0xFFFFFFFFu}};
	for (const auto& Pass : lPasses)
		_pUtil->Text_Box(_Clip, pFont, Line, fp32(Pass.dx), y + fp32(Pass.dy), WTEXT_CENTER, CPixel32(Pass.Color), Grey,
			Grey, 640, Height);
}
