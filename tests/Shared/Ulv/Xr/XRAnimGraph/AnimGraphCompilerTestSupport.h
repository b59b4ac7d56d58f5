// What the graph compiler's tests share: registry trees from source text, a compiler
// with a few declarations, and the compiler's log lines.
#ifndef ANIMGRAPHCOMPILERTESTSUPPORT_H
#define ANIMGRAPHCOMPILERTESTSUPPORT_H

#include "XRAnimGraphCompiler.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include "Misc/MRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NAnimGraphCompilerTest
{
// The tree of a registry text (its root holds the text's top-level keys).
inline spCRegistry ParseRegistry(const std::string& _Text)
{
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->XRG_Parse(_Text.c_str(), _Text.c_str(), int(_Text.size()), CStr());
	return spReg;
}

// Declarations most tests use: properties PROP (1) and SPEED (2), operators = (0),
// != (1), > (2) and >= (3), effect SOUND (4), state constants FOO (7) and SPEEDC (8),
// state flags RUNNING (1), ARMED (2), CROUCHED (4), constant K = 2.
inline const char* StandardDeclarations()
{
	return "*DECLARATIONS\n{\n"
		   "*PROPERTIES { *PROP 1 *SPEED 2 }\n"
		   "*OPERATORS { *\"=\" 0 *\"!=\" 1 *\">\" 2 *\">=\" 3 }\n"
		   "*EFFECTS { *SOUND 4 }\n"
		   "*STATECONSTANTS { *FOO 7 *SPEEDC 8 }\n"
		   "*STATEFLAGS { *RUNNING 1 *ARMED 2 *CROUCHED 4 }\n"
		   "*CONSTANTS { *K 2 }\n"
		   "}\n";
}

class CCompilerTest : public ::testing::Test
{
public:
	NTestSupport::CLogCapture m_Log;
	CXRAG_Compiler m_Compiler;

	// Reads the DECLARATIONS key of the text into the compiler.
	bool Declare(const std::string& _Text)
	{
		spCRegistry spReg = ParseRegistry(_Text);
		return m_Compiler.ParseDeclarations(spReg->GetChild(0));
	}
	void DeclareStandard() { ASSERT_TRUE(Declare(StandardDeclarations())); }
	// Reads the STATES key of the text as the top-level one.
	bool States(const std::string& _Text)
	{
		spCRegistry spReg = ParseRegistry(_Text);
		return m_Compiler.ParseStates(spReg->GetChild(0), false);
	}
	CXRAGC_State& State(int _i) { return *m_Compiler.m_lpStates[_i]; }
	// The compiler's and the expression parser's lines (an exception also logs itself
	// when it is raised; those lines are left out).
	std::vector<std::string> Lines() const
	{
		std::vector<std::string> l;
		for (const std::string& Line : m_Log.Lines())
			if (Line.rfind("(AnimGraphCompiler) ", 0) == 0 || Line.rfind("AGC ConstExprParser ", 0) == 0)
				l.push_back(Line);
		return l;
	}
	bool Has(const std::string& _Line) const { return m_Log.Has(_Line); }
	std::vector<std::string> Errors() const { return m_Log.Lines("(AnimGraphCompiler) ERROR: "); }
	std::vector<std::string> Warnings() const { return m_Log.Lines("(AnimGraphCompiler) Warning: "); }
};
} // namespace NAnimGraphCompilerTest

#endif
