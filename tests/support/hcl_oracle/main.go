// hcl_oracle reads a Terraform variables file from standard input with HashiCorp's own HCL
// library, as `terraform plan -var-file` and `terraform fmt` read it, and prints its variables
// as one JSON object of strings. It is the tests' stand-in for Terraform, which is not packaged
// for Debian: Terraform parses a variables file with hclsyntax (the parser that reports
// "Attribute redefined"), takes its attributes with JustAttributes and evaluates each one
// without variables or functions; fmt parses it with hclwrite and rewrites its layout.
//
// Exit status 0 with the JSON object when every step reads the file and the file formatted as
// fmt would write it holds the same values; 1 with the diagnostics on standard error otherwise.
package main

import (
	"encoding/json"
	"fmt"
	"io"
	"os"

	"github.com/hashicorp/hcl/v2"
	"github.com/hashicorp/hcl/v2/hclsyntax"
	"github.com/hashicorp/hcl/v2/hclwrite"
	"github.com/zclconf/go-cty/cty"
)

const fileName = "input.tfvars"

// variables reads `src` as Terraform reads a variables file: every attribute a string.
func variables(src []byte) (map[string]string, error) {
	file, diags := hclsyntax.ParseConfig(src, fileName, hcl.Pos{Line: 1, Column: 1, Byte: 0})
	if diags.HasErrors() {
		return nil, diags
	}
	attributes, diags := file.Body.JustAttributes()
	if diags.HasErrors() {
		return nil, diags
	}
	values := map[string]string{}
	for name, attribute := range attributes {
		value, diags := attribute.Expr.Value(nil)
		if diags.HasErrors() {
			return nil, diags
		}
		if value.IsNull() || !value.IsKnown() || value.Type() != cty.String {
			return nil, fmt.Errorf("%s: not a string but %s", name, value.GoString())
		}
		values[name] = value.AsString()
	}
	return values, nil
}

func fail(what string, err error) {
	fmt.Fprintf(os.Stderr, "%s: %v\n", what, err)
	os.Exit(1)
}

func main() {
	src, err := io.ReadAll(os.Stdin)
	if err != nil {
		fail("reading standard input", err)
	}
	values, err := variables(src)
	if err != nil {
		fail("terraform plan -var-file", err)
	}
	if _, diags := hclwrite.ParseConfig(src, fileName, hcl.Pos{Line: 1, Column: 1, Byte: 0}); diags.HasErrors() {
		fail("terraform fmt", diags)
	}
	formatted, err := variables(hclwrite.Format(src))
	if err != nil {
		fail("the file as terraform fmt writes it", err)
	}
	for name, value := range values {
		if formatted[name] != value || len(formatted) != len(values) {
			fail("terraform fmt", fmt.Errorf("formatting changed the variable %q", name))
		}
	}
	out, err := json.Marshal(values)
	if err != nil {
		fail("writing JSON", err)
	}
	os.Stdout.Write(append(out, '\n'))
}
