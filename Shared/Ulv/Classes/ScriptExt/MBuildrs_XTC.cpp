// The texture-container builder's script commands.
#include "MBuildrs_XTC.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

// Turns texture commands in a build script into calls on one container held in m_spContainer.
// XTC_Begin creates it, the other commands work on it, and XTC_End drops it, which allows the next
// XTC_Begin. XTC_End writes nothing, so output has to be requested with XTC_WriteImageList or
// XTC_WriteWAD before it. Handlers other than XTC_Begin reach the container through Open, which
// raises an error under the given command name when there is none.
MRTC_IMPLEMENT_UNREGISTERED(CBuilder_XTC, CConsoleClient);

CBuilder_XTC::CBuilder_XTC(CDataFileBuilder* _pDataFileBuilder, bool _bAddToConsole)
	: m_pDataFileBuilder(_pDataFileBuilder), m_bAddedToConsole(false)
{
	if (_bAddToConsole)
	{
		AddToConsole();
		m_bAddedToConsole = true;
	}
}

CBuilder_XTC::~CBuilder_XTC()
{
	if (m_bAddedToConsole)
	{
		try
		{
			RemoveFromConsole();
		}
		catch (CCException&)
		{
			// The console went first: there is nothing left to remove the commands from.
		}
	}
	m_spContainer = nullptr;
}

void CBuilder_XTC::Register(CParser& _Parser)
{
	_Parser.RegCommand("XTC_Begin()", &CBuilder_XTC::XTC_Begin, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("XTC_End()", &CBuilder_XTC::XTC_End, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("XTC_Finalize(<i_expr>)", &CBuilder_XTC::XTC_Finalize, eCallType_Args, SCRIPT_TYPE_VOID);
	// The same command name is registered twice with different argument lists; this shorter form
	// has its own handler, which supplies 0 as the conversion mode.
	_Parser.RegCommand("XTC_AddTexture(<str_expr>, <str_expr>)", &CBuilder_XTC::XTC_AddTexture2, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("XTC_AddTexture(<str_expr>, <str_expr>, <i_expr>)", &CBuilder_XTC::XTC_AddTexture, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("XTC_WriteImageList(<i_expr>, <i_expr>)", &CBuilder_XTC::XTC_WriteImageList, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("XTC_WriteWAD(<str_expr>)", &CBuilder_XTC::XTC_WriteWAD, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("XTC_Quantize(<i_expr>)", &CBuilder_XTC::XTC_Quantize, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("XTC_GetNumTextures()", &CBuilder_XTC::XTC_GetNumTextures, eCallType_Args, SCRIPT_TYPE_INT);
}

CTextureContainer_Plain* CBuilder_XTC::Open(const char* _pFunction)
{
	if (!m_spContainer)
		ThrowError(_pFunction, "No XTC created.");
	return m_spContainer;
}

void CBuilder_XTC::XTC_Begin(const CScriptArgs&, NumStrValue&)
{
	if (m_spContainer)
		ThrowError("XTC_Begin", "Begin already performed.");
	m_spContainer = new CTextureContainer_Plain;
	if (!m_spContainer)
		ThrowMemError("XTC_Begin");
}

void CBuilder_XTC::XTC_End(const CScriptArgs&, NumStrValue&)
{
	// Called for its check alone: ending without a container is an error, not a silent no-op.
	Open("XTC_End");
	m_spContainer = nullptr;
}

void CBuilder_XTC::XTC_Finalize(const CScriptArgs&, NumStrValue&)
{
	// The check is all this command does; its argument is not read and the container stays open.
	Open("XTC_Finalize");
}

void CBuilder_XTC::AddTexture(const CStr& _Name, const CStr& _File, int _Convert)
{
	// Both forms of the command end here, so a missing container is reported as XTC_AddTexture for
	// either.
	CTextureContainer_Plain* pTC = Open("XTC_AddTexture");
	pTC->AddTexture(m_pDataFileBuilder->ResolvePath(_File), CTC_TextureProperties(), _Name, _Convert, 0.0f);
}

void CBuilder_XTC::XTC_AddTexture(const CScriptArgs& _Args, NumStrValue&)
{
	AddTexture(_Args.GetStr(0), _Args.GetStr(1), _Args.GetInt(2));
}

void CBuilder_XTC::XTC_AddTexture2(const CScriptArgs& _Args, NumStrValue&)
{
	AddTexture(_Args.GetStr(0), _Args.GetStr(1), 0);
}

void CBuilder_XTC::XTC_WriteImageList(const CScriptArgs& _Args, NumStrValue&)
{
	CTextureContainer_Plain* pTC = Open("XTC_WriteImageList");
	pTC->WriteImageList(m_pDataFileBuilder->GetDataFile(_Args.GetInt(0)));
}

void CBuilder_XTC::XTC_WriteWAD(const CScriptArgs& _Args, NumStrValue&)
{
	CTextureContainer_Plain* pTC = Open("XTC_WriteWAD");
	pTC->WriteWAD(m_pDataFileBuilder->ResolvePath(_Args.GetStr(0)));
}

void CBuilder_XTC::XTC_Quantize(const CScriptArgs& _Args, NumStrValue&)
{
	CTextureContainer_Plain* pTC = Open("XTC_Quantize");
	const int iTexture = _Args.GetInt(0);
	// A negative index passes no palette, so XTC_Quantize(-1) leaves the container to build one,
	// while XTC_Quantize(2) takes the palette from the description of texture 2.
	if (iTexture < 0)
	{
		pTC->Quantize(nullptr);
		return;
	}
	CImage Desc;
	int nMipmaps = 0;
	pTC->GetTextureDesc(iTexture, &Desc, nMipmaps);
	pTC->Quantize(Desc.GetPalette());
}

void CBuilder_XTC::XTC_GetNumTextures(const CScriptArgs&, NumStrValue& _Result)
{
	_Result.SetInt(Open("XTC_GetNumTextures")->GetNumTextures());
}
