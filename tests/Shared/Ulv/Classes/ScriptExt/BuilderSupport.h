// Helpers of the build-script builder tests: a parser with the language's statements
// and a data-file builder over a folder, to which a test adds the builder it checks,
// and a runner of script bodies.
#ifndef BUILDERSUPPORT_H
#define BUILDERSUPPORT_H

#include "MBuildrs.h"
#include "Misc/MScript_Builtin.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NBuilderTest
{
// The parser and the data-file builder of _Folder (which ends in "/"); the clients
// added with Add are registered after them and unregistered first, when this object
// goes.
class CBuilderParser
{
	std::vector<TPtr<CConsoleClient>> m_lspClients;

public:
	TPtr<CParser> m_spParser;
	TPtr<CBasicCommands> m_spBasic;
	TPtr<CDataFileBuilder> m_spFiles;

	explicit CBuilderParser(const std::string& _Folder)
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CParser");
		m_spParser = dynamic_cast<CParser*>(spObj.Get());
		m_spBasic = new CBasicCommands;
		m_spFiles = new CDataFileBuilder(CStr(_Folder.c_str()), false);
		if (!m_spParser)
			return;
		m_spParser->RegClass(m_spBasic);
		m_spParser->RegClass(m_spFiles);
	}
	~CBuilderParser()
	{
		if (!m_spParser)
			return;
		for (auto it = m_lspClients.rbegin(); it != m_lspClients.rend(); ++it)
			m_spParser->UnRegClass(*it);
		m_spParser->UnRegClass(m_spFiles);
		m_spParser->UnRegClass(m_spBasic);
	}
	CBuilderParser(const CBuilderParser&) = delete;
	CBuilderParser& operator=(const CBuilderParser&) = delete;

	// Registers a builder, which is kept alive until it is unregistered again.
	void Add(TPtr<CConsoleClient> _spClient)
	{
		m_lspClients.push_back(_spClient);
		m_spParser->RegClass(_spClient);
	}
	// Compiles _Body as the body of main and runs it to the end.
	void Run(const std::string& _Body)
	{
		std::string Text = "void main()\n{\n" + _Body + "\n}\n";
		TPtr<CScript> spScript = m_spParser->BuildScript(Text.data(), int(Text.size()));
		int32 ID = spScript->NewInstance();
		EXPECT_TRUE(spScript->Execute(ID));
	}
};
} // namespace NBuilderTest

#endif
