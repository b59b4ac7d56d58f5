// The font builder's script commands.
#include "MBuildrs_XFC.h"

#include "MRTC_Exception.h"

// Lets build scripts make fonts: each read command puts a fresh font in m_spFont and fills it from
// a script, and the write command sends that font to an open data file. A read must therefore come
// before the first write. Script paths and data-file handles are both looked up through the
// data-file builder given to the constructor.
MRTC_IMPLEMENT_UNREGISTERED(CBuilder_XFC, CConsoleClient);

CBuilder_XFC::CBuilder_XFC(CDataFileBuilder* _pDataFileBuilder, bool _bAddToConsole)
	: m_pDataFileBuilder(_pDataFileBuilder), m_bAddedToConsole(false)
{
	if (_bAddToConsole)
	{
		AddToConsole();
		m_bAddedToConsole = true;
	}
}

CBuilder_XFC::~CBuilder_XFC()
{
	if (m_bAddedToConsole)
	{
		// By default an exception that leaves a destructor ends the program, so a failed removal
		// has to stop here.
		try
		{
			RemoveFromConsole();
		}
		catch (CCException&)
		{
			// The console went first: there is nothing left to remove the commands from.
		}
	}
	m_spFont = nullptr;
}

void CBuilder_XFC::Register(CParser& _Parser)
{
	_Parser.RegCommand("XFC_ReadFontScript(<str_expr>)", &CBuilder_XFC::XFC_ReadFontScript, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("XFC_ReadFontScriptWin32(<str_expr>)", &CBuilder_XFC::XFC_ReadFontScriptWin32, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("XFC_WriteFont(<i_expr>, <i_expr>)", &CBuilder_XFC::XFC_WriteFont, eCallType_Args,
		SCRIPT_TYPE_VOID);
}

CRC_Font* CBuilder_XFC::NewFont(const char* _pFunction)
{
	// The new font replaces the old one before it is read.
	m_spFont = nullptr;
	m_spFont = new CRC_Font;
	if (!m_spFont)
		ThrowMemError(_pFunction);
	return m_spFont;
}

void CBuilder_XFC::XFC_ReadFontScript(const CScriptArgs& _Args, NumStrValue&)
{
	// Resolved before NewFont drops the old font, so a path that throws leaves the font read
	// earlier in place.
	const CStr Path = m_pDataFileBuilder->ResolvePath(_Args.GetStr(0));
	NewFont("XFC_ReadFontScript")->ReadFromScript(Path);
}

void CBuilder_XFC::XFC_ReadFontScriptWin32(const CScriptArgs& _Args, NumStrValue&)
{
	const CStr Path = m_pDataFileBuilder->ResolvePath(_Args.GetStr(0));
	NewFont("XFC_ReadFontScriptWin32")->ReadFromScriptWin32(Path);
}

void CBuilder_XFC::XFC_WriteFont(const CScriptArgs& _Args, NumStrValue&)
{
	if (!m_spFont)
		ThrowError("XFC_WriteFont", "No font read.");
	m_spFont->Write(m_pDataFileBuilder->GetDataFile(_Args.GetInt(0)));
}
