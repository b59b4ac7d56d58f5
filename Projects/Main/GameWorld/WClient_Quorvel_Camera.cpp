// The game client's camera hand-over to a world object chosen by the server
// ("FORCECAMERATARGET"), and the environment-box snapshots: six square pictures, one
// per cube face, taken from the camera position over six frames and written as TGA
// files into the folder "ScreenShots" under the system's base folder.
#include "WClient_Quorvel.h"

#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MSystem_Core.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MSubSystem.h"
#include "Raster/MImage.h"
#include "Raster/MRC_Core.h"

// ---------------------------------------------------------------------------------
// The camera
// ---------------------------------------------------------------------------------
void CWClient_Quorvel::Render_GetCamera(CMat4Dfp32& _Camera)
{
	MSCOPE(CWClient_Quorvel::Render_GetCamera, WORLD_CLIENT);
	if (Precache_GetPhase() == 0 && m_State == STATE_INGAME)
		LookVelocity_Step(1.0f / 120.0f);
	if (m_EnvBoxFace >= 0)
	{
		EnvBox_GetCamera(_Camera);
		return;
	}
	if (m_ForceCameraTarget > 0)
	{
		_Camera.Unit();
		CWObject_Message Msg(OBJMSG_CAMERATARGET_GETCAMERA);
		Msg.m_pData = &_Camera;
		Msg.m_DataSize = int32(sizeof(_Camera));
		const mint Answer = ClientMessage_SendToObject(Msg, m_ForceCameraTarget);
		CWObject_Client* pObj = ClientObject_Get(m_ForceCameraTarget);
		if (Answer && pObj)
		{
			const fp32 t = std::min(m_FrameFrac, 1.0f);
			Interpolate2(pObj->m_LastPos, pObj->m_LinkedPos, _Camera, t);
			// From the object's axes to the camera's.
			_Camera.RotX_x_M(-0.25f);
			_Camera.RotY_x_M(0.25f);
			// The engine client's own camera work still happens.
			CMat4Dfp32 Scratch;
			CWorld_ClientCore::Render_GetCamera(Scratch);
			return;
		}
	}
	CWorld_ClientCore::Render_GetCamera(_Camera);
}

void CWClient_Quorvel::Render_SetViewport()
{
	if (m_EnvBoxFace >= 0)
		EnvBox_SetViewport();
	else
		CWorld_ClientCore::Render_SetViewport();
}

// ---------------------------------------------------------------------------------
// Environment-box snapshots
// ---------------------------------------------------------------------------------
CStr CWClient_Quorvel::EnvBox_FileName(int _iSet, int _iFace) { return CStr("Screenshots\\EnvBox%.2d_%.1d.TGA", _iSet, _iFace); }

CStr CWClient_Quorvel::EnvBox_GetBaseFolder()
{
	ISystemServices* pSys = MSystem_GetServices();
	return pSys ? pSys->GetExePath() : CStr();
}

void CWClient_Quorvel::EnvBox_Begin()
{
	m_EnvBoxPos = CVec3Dfp32(Render_GetLastCamera().k[3][0], Render_GetLastCamera().k[3][1], Render_GetLastCamera().k[3][2]);
	m_EnvBoxFace = 0;
}

void CWClient_Quorvel::EnvBox_SetViewport()
{
	if (!m_pRender)
		return;
	CRC_Viewport VP = *m_pRender->Viewport_Get();
	Render_GetViewport(VP);
	const CRct View = m_pRender->Viewport_Get()->GetViewRect();
	const int Min = std::min(View.GetWidth(), View.GetHeight());
	int s = 0;
	for (int p = 1; p > 0 && p <= Min; p <<= 1)
		s = p;
	m_EnvBoxSize = s;
	VP.SetView(CClipRect(0, 0, s, s), CRct(0, 0, s, s));
	VP.SetFOV(90.0f);
	VP.SetFOVAspect(1.0f);
	VP.SetAspectRatio(1.0f);
	m_pRender->Viewport_Set(&VP);
}

void CWClient_Quorvel::EnvBox_GetCamera(CMat4Dfp32& _Camera)
{
	_Camera.Unit();
	_Camera.RotX_x_M(-0.25f);
	_Camera.RotY_x_M(0.25f);
	if (m_EnvBoxFace >= 0 && m_EnvBoxFace <= 3)
		_Camera.M_x_RotZ(fp32(m_EnvBoxFace) * 0.25f);
	else if (m_EnvBoxFace == 4)
		_Camera.M_x_RotY(0.25f);
	else if (m_EnvBoxFace == 5)
		_Camera.M_x_RotY(-0.25f);
	_Camera.k[3][0] = m_EnvBoxPos.k[0];
	_Camera.k[3][1] = m_EnvBoxPos.k[1];
	_Camera.k[3][2] = m_EnvBoxPos.k[2];
}

void CWClient_Quorvel::EnvBox_Capture()
{
	ISystemServices* pSys = MSystem_GetServices();
	CDisplayContext* pDC = pSys ? dynamic_cast<CDisplayContext*>(pSys->GetDisplayContext()) : nullptr;
	CClipRect FrameClip;
	CImage* pFrame = pDC ? pDC->GetFrameBuffer(FrameClip) : nullptr;
	if (!pFrame || m_EnvBoxSize < 1)
	{
		m_EnvBoxFace = -1;
		return;
	}
	const CStr Base = EnvBox_GetBaseFolder();
	if (!CDiskUtil::CreatePath(Base + "ScreenShots"))
		return; // the same face is tried again next frame

	// The first set that has no file of this face yet; a folder full of sets ends the
	// snapshot rather than searching on.
	int iSet = 0;
	while (iSet < 10000 && CDiskUtil::FileExists(Base + EnvBox_FileName(iSet, m_EnvBoxFace)))
		iSet++;
	if (iSet >= 10000)
	{
		ConsoleWrite("(CWClient_Quorvel::EnvBox_Capture) No free snapshot name.");
		m_EnvBoxFace = -1;
		return;
	}
	// A write that fails ends the snapshot with its reason on the console; the frame
	// goes on.
	try
	{
		spCImage sp32 = pFrame->Convert(IMAGE_FORMAT_RGBA32);
		sp32->Write(CRct(0, 0, m_EnvBoxSize, m_EnvBoxSize), Base + EnvBox_FileName(iSet, m_EnvBoxFace));
	}
	catch (CCException& _Ex)
	{
		ConsoleWrite(CStr("(CWClient_Quorvel::EnvBox_Capture) ") + _Ex.GetExceptionText().Str());
		m_EnvBoxFace = -1;
		return;
	}
	m_EnvBoxFace = (m_EnvBoxFace >= 5) ? -1 : m_EnvBoxFace + 1;
}
